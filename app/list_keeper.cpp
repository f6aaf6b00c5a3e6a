#include "app/list_keeper.h"

#include <string.h>

#include <QCoreApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <utility>

#include "intake/sender_check.h"
#include "lists/list_edits.h"
#include "queue/append.h"
#include "record/record_lines.h"
#include "ui/error_box.h"

namespace app {
namespace {

// The password as the writer's thread compares it, wiped when the last holder goes.
struct Secret {
  std::string text;
  ~Secret() { explicit_bzero(text.data(), text.size()); }
};

// Entries appended to the boxes at each turn of the event loop while filling: some tens of ms.
constexpr size_t kFillPerTurn = 10000;

// The entries of a box from block `from` up to, not including, `to`.
std::vector<std::string> BlockTexts(const QTextDocument* doc, int from, int to) {
  std::vector<std::string> texts;
  for (QTextBlock b = doc->findBlockByNumber(from); b.isValid() && b.blockNumber() < to;
       b = b.next())
    texts.push_back(b.text().toStdString());
  return texts;
}

}  // namespace

ListKeeper::ListKeeper(lists::MemoTextList& current, lists::MemoTextList& done,
                       lists::MemoTextList& errors, ui::ErrorBoxes& boxes)
    : lists_{&current, &done, &errors}, boxes_(boxes) {}

ListKeeper::~ListKeeper() {
  // A run that ends without the exit's commit (a fatal error after start-up) still keeps.
  WriteAndWait();
  writer_.reset();
  if (server_) server_->EndCommits();
}

lists::MemoTextList& ListKeeper::List(int list) const {
  return *lists_[static_cast<size_t>(list)];
}

std::string ListKeeper::Lock() {
  if (locked_) return "";
  std::string busy = lock_.Lock();
  locked_ = busy.empty();
  return busy;
}

std::string ListKeeper::Start() {
  if (Keeping()) return "";
  if (std::string busy = Lock(); !busy.empty()) return busy;
  // Read and checked whole before any of it is shown (a store found damaged halfway is moved
  // aside), then read again from the snapshot a piece at a time: never held twice over.
  settings::KeptStoreOpened opened =
      settings::OpenKeptStore([](int, std::vector<std::string>&&) {}, [] {});
  for (const std::string& problem : opened.problems) boxes_.Show(problem);
  if (!opened.store) return opened.refusal;
  const settings::KeptStore& store = *opened.store;
  if (!opened.snapshot) {
    return "The kept lists in " + store.Path() + " cannot be read back (" +
           opened.snapshot_refusal + "); they stay as they are, and this run keeps no lists " +
           "and accepts no URL";
  }
  snapshot_ = std::move(opened.snapshot);
  loaded_line_ =
      record::KeptLoadedLine(store.Path(), store.Count(settings::kKeptCurrent),
                             store.Count(settings::kKeptDone), store.Count(settings::kKeptErrors));
  const std::string path = store.Path();
  writer_ = std::make_unique<settings::KeptStoreWriter>(
      std::move(opened.store), [this, path](const std::string& why) {
        if (OnRecord)
          OnRecord(why.empty() ? record::KeptAgainLine(path) : record::KeptFailingLine(path, why));
      });
  for (int list = 0; list < settings::kKeptListCount; ++list) Watch(list);
  Fill(kFillAtOnce);
  return "";
}

void ListKeeper::Fill(size_t most) {
  if (ended_) return snapshot_.reset();
  while (snapshot_ && most > 0) {
    int list = 0;
    std::vector<std::string> entries;
    if (std::string why = snapshot_->Next(most, list, entries); !why.empty())
      return StopFilling(why);
    if (entries.empty()) {
      snapshot_.reset();
      break;
    }
    most -= entries.size();
    Absorb(list, std::move(entries));
  }
  if (snapshot_) {
    QTimer::singleShot(0, this, [this] { Fill(kFillPerTurn); });
    return;
  }
  if (OnRecord && !loaded_line_.empty()) OnRecord(std::exchange(loaded_line_, std::string()));
  if (OnFilled) OnFilled();
}

void ListKeeper::StopFilling(const std::string& why) {
  snapshot_.reset();
  edits_kept_ = false;
  const std::string text = "The kept lists in " + writer_->Path() +
                           " cannot all be read into the window (" + why +
                           "); the store keeps them as they are, and no change of the lists in "
                           "this run is kept (URLs sent are still stored before their OK)";
  if (OnRecord) OnRecord(text);
  boxes_.Show(text);
  if (OnFilled) OnFilled();
}

// Entries that are in the store already: the box's change is not the operator's.
void ListKeeper::Absorb(int list, std::vector<std::string>&& entries) {
  const auto at = static_cast<size_t>(list);
  const size_t before = entries_[at];
  absorbing_ = true;
  List(list).AppendLines(entries);
  absorbing_ = false;
  blocks_[at] = List(list).Box()->document()->blockCount();
  entries_[at] = static_cast<size_t>(List(list).Count());
  // The box should now hold what the store holds; should it not, the store takes the box's.
  if (entries_[at] != before + entries.size()) Rewrite(list, before + entries.size());
}

void ListKeeper::Watch(int list) {
  const QTextDocument* doc = List(list).Box()->document();
  entries_[static_cast<size_t>(list)] = static_cast<size_t>(List(list).Count());
  blocks_[static_cast<size_t>(list)] = doc->blockCount();
  connect(doc, &QTextDocument::contentsChange, this,
          [this, list](int position, int, int added) { OnChange(list, position, added); });
}

void ListKeeper::KeepArrivals(intake::MessageServer& server, const std::string& password) {
  if (!Keeping()) return;
  server_ = &server;
  auto secret = std::make_shared<Secret>(Secret{password});
  writer_->SetArrivalSource(
      [&server, secret]() -> std::optional<settings::KeptStoreWriter::Arrivals> {
        intake::HandOver::Uncommitted taken = server.TakeUncommitted();
        if (taken.messages.empty()) return std::nullopt;
        settings::KeptStoreWriter::Arrivals arrivals;
        for (const intake::Message& m : taken.messages) {
          // The same test as the hand-over's: what is stored is what the list gets.
          if (!intake::SenderNameMatches(m.sender, secret->text)) continue;
          for (std::string& entry : queue::ReceivedEntries(m.text))
            arrivals.entries.push_back(std::move(entry));
        }
        arrivals.settled = [&server, upto = taken.upto](bool stored) {
          server.Committed(upto, stored);
        };
        return arrivals;
      });
  server.RequireCommit([writer = writer_.get()] { writer->ArrivalsWaiting(); });
}

void ListKeeper::AppendStored(const std::function<void()>& append, size_t entries) {
  if (!Keeping() || ended_ || !edits_kept_) return append();
  const size_t before = entries_[settings::kKeptCurrent];
  absorbing_ = true;
  append();
  absorbing_ = false;
  const QTextDocument* doc = List(settings::kKeptCurrent).Box()->document();
  blocks_[settings::kKeptCurrent] = doc->blockCount();
  entries_[settings::kKeptCurrent] = static_cast<size_t>(List(settings::kKeptCurrent).Count());
  // The box should now hold what the store holds; should it not, the store takes the box's.
  if (entries_[settings::kKeptCurrent] != before + entries)
    Rewrite(settings::kKeptCurrent, before + entries);
}

// Qt tells where the text changed; the blocks after the change are the same as before, so the
// changed entries are the blocks from the one holding `position` to the one holding its end,
// and the number of blocks tells how many there were before.
void ListKeeper::OnChange(int list, int position, int added) {
  if (absorbing_ || ended_ || !edits_kept_) return;
  const auto at = static_cast<size_t>(list);
  const QTextDocument* doc = List(list).Box()->document();
  const int blocks = doc->blockCount();
  const int last_char = std::max(doc->characterCount() - 1, 0);
  const int first = doc->findBlock(std::clamp(position, 0, last_char)).blockNumber();
  const int last_new = doc->findBlock(std::clamp(position + added, 0, last_char)).blockNumber();
  const int last_old = last_new + blocks_[at] - blocks;
  const size_t old_entries = entries_[at];
  const auto new_entries = static_cast<size_t>(List(list).Count());
  blocks_[at] = blocks;
  entries_[at] = new_entries;
  const auto from = static_cast<size_t>(std::max(first, 0));
  const size_t old_end =
      std::clamp(static_cast<size_t>(std::max(last_old + 1, 0)), from, std::max(old_entries, from));
  const size_t new_end =
      std::clamp(static_cast<size_t>(last_new + 1), from, std::max(new_entries, from));
  settings::KeptEdit edit{list, from, old_end - from,
                          BlockTexts(doc, first, static_cast<int>(new_end))};
  if (from > old_entries || old_entries - edit.removed + edit.added.size() != new_entries)
    return Rewrite(list, old_entries);
  writer_->Post(std::move(edit));
}

void ListKeeper::Rewrite(int list, size_t stored) {
  const QTextDocument* doc = List(list).Box()->document();
  const auto at = static_cast<size_t>(list);
  entries_[at] = static_cast<size_t>(List(list).Count());
  blocks_[at] = doc->blockCount();
  writer_->Post({list, 0, stored, BlockTexts(doc, 0, static_cast<int>(entries_[at]))});
}

void ListKeeper::WriteAndWait() {
  if (!Keeping()) return;
  ended_ = true;
  snapshot_.reset();  // what it would give is in the store already
  writer_->Flush();
}

}  // namespace app
