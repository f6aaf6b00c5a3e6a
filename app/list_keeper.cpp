#include "app/list_keeper.h"

#include <QCoreApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <exception>
#include <iostream>

#include "ui/error_box.h"

namespace app {
namespace {

// Well inside the second after a change by which the file must hold it, leaving room for the
// write itself.
constexpr int kWriteDelayMs = 500;

std::vector<std::string> Entries(const MemoTextList& list) {
  std::vector<std::string> entries;
  entries.reserve(static_cast<size_t>(list.Count()));
  const QTextDocument* doc = list.Box()->document();
  for (QTextBlock block = doc->firstBlock(); block.isValid(); block = block.next())
    entries.push_back(block.text().toStdString());
  if (!entries.empty() && entries.back().empty()) entries.pop_back();  // no entry, as in Count
  return entries;
}

}  // namespace

ListKeeper::ListKeeper(MemoTextList& current, MemoTextList& done, MemoTextList& errors,
                       ui::ErrorBoxes& boxes)
    : current_(current), done_(done), errors_(errors), boxes_(boxes) {
  debounce_.setSingleShot(true);
  debounce_.setInterval(kWriteDelayMs);
  connect(&debounce_, &QTimer::timeout, this, [this] { WriteIfChanged(); });
}

ListKeeper::~ListKeeper() {
  // A run that ends without the event loop's end (a fatal error after start-up); no box now.
  if (!keeping_ || !changed_) return;
  try {
    settings::WriteKeptLists(Snapshot());
  } catch (const std::exception& e) {
    std::cerr << "Skelmer: The lists cannot be kept: " << e.what() << std::endl;
  }
}

void ListKeeper::Start() {
  if (keeping_) return;
  if (const std::string busy = lock_.Lock(); !busy.empty()) return boxes_.Show(busy);
  settings::KeptListsRead read = settings::ReadKeptLists();
  if (!read.problem.empty()) boxes_.Show(read.problem);
  current_.AppendLines(read.lists.current);
  done_.AppendLines(read.lists.done);
  errors_.AppendLines(read.lists.errors);
  keeping_ = true;
  for (MemoTextList* list : {&current_, &done_, &errors_})
    connect(list->Box()->document(), &QTextDocument::contentsChanged, this, [this] { Changed(); });
  // The exit's write: the loop has ended, the window and its lists are still there.
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { WriteIfChanged(); });
}

void ListKeeper::TransferAbandoned(const std::string& url) {
  if (!keeping_ || !abandoned_url_.empty()) return;
  abandoned_url_ = url;
  errors_at_abandon_ = static_cast<size_t>(errors_.Count());
}

void ListKeeper::Changed() {
  changed_ = true;
  // Not restarted by later changes: a steady stream of them must not hold the write off.
  if (!debounce_.isActive()) debounce_.start();
}

settings::KeptLists ListKeeper::Snapshot() const {
  settings::KeptLists lists{Entries(current_), Entries(done_), Entries(errors_)};
  // The abandoned transfer's record is the one errors entry added since, "<url> <reason>".
  if (!abandoned_url_.empty() && lists.errors.size() == errors_at_abandon_ + 1 &&
      lists.errors.back().starts_with(abandoned_url_ + " ")) {
    lists.errors.pop_back();
    lists.current.insert(lists.current.begin(), abandoned_url_);
  }
  return lists;
}

void ListKeeper::WriteIfChanged() {
  if (!keeping_ || !changed_) return;
  debounce_.stop();
  changed_ = false;
  try {
    settings::WriteKeptLists(Snapshot());
    failure_told_ = false;
  } catch (const std::exception& e) {
    changed_ = true;  // tried again at the next change or at exit
    if (failure_told_) return;
    failure_told_ = true;
    boxes_.Show(std::string("The lists cannot be kept: ") + e.what());
  }
}

}  // namespace app
