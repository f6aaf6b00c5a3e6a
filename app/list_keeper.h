// The three lists kept across runs ([Main] KeepLists=1) in the store of the data folder
// (settings/kept_store.h): read into the boxes at start; from then on every change of a box is
// sent to the store's writer as the lines it replaced, and the listener's messages are stored
// before their OK, so that an acknowledged URL is on disk before its sender hears of it.
#pragma once

#include <QObject>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "intake/message_server.h"
#include "lists/memo_text_list.h"
#include "settings/kept_store_open.h"
#include "settings/kept_store_writer.h"

namespace ui {
class ErrorBoxes;
}

namespace app {

class ListKeeper : public QObject {
 public:
  // The lists and boxes outlive the keeper. Keeps nothing until Start.
  ListKeeper(lists::MemoTextList& current, lists::MemoTextList& done, lists::MemoTextList& errors,
             ui::ErrorBoxes& boxes);
  // Commits what was changed, ends the writer, and ends the listener's waits for commits.
  ~ListKeeper() override;

  // Lines for the record (what was loaded, storing failing and working again); may be called
  // on the writer's thread, so it must be thread-safe. Set before Start.
  std::function<void(const std::string& line)> OnRecord;

  // Takes the store's lock: the reason when another program holds it, empty once held. Start
  // takes it too when this was not called first.
  std::string Lock();
  // Takes the store's lock, reads the kept lists and keeps them from now on; they go into the
  // (empty) lists at once up to kFillAtOnce entries, the rest from the event loop, a few
  // thousand at a time (Filling), so that the listener need not wait for a long list: Qt takes
  // seconds for a million lines. Best once their boxes are shown: Qt lays out every block of a
  // box that is shown or resized with its text in it, which doubles the memory of a long list.
  // Returns why nothing is kept (another program holds the lock, a store that can be neither
  // opened nor moved aside, a key that cannot be used now): the listener must not listen then.
  // Other problems (a store moved aside, an import) go to the boxes. Once, at start, before the
  // listener listens.
  std::string Start();
  bool Keeping() const { return writer_ != nullptr; }
  // Kept entries are still going into their boxes. Each box holds the first of its list's
  // entries meanwhile, so the operator's edits keep their places in the store; but the stored
  // messages must wait (the store holds them behind the entries still to come) and so must the
  // queue (its order is not all there).
  bool Filling() const { return snapshot_ != nullptr; }
  // Called once every kept entry is in its box, after the record's line of what was loaded.
  std::function<void()> OnFilled;
  static constexpr size_t kFillAtOnce = 50000;

  // The listener answers only what is stored: its messages whose sender name is `password`
  // join the store's current list before their OK. Before it listens; the server outlives the
  // keeper.
  void KeepArrivals(intake::MessageServer& server, const std::string& password);
  // Runs `append`, which appends the `entries` entries of stored messages to the current list:
  // they are in the store already.
  void AppendStored(const std::function<void()>& append, size_t entries);

  // Commits every change so far and waits for it. The exit's last call: later edits are kept no
  // more.
  void WriteAndWait();

 private:
  lists::MemoTextList& List(int list) const;
  void Watch(int list);
  void OnChange(int list, int position, int added);
  // The whole list, replacing the `stored` entries the store holds for it.
  void Rewrite(int list, size_t stored);
  // Appends up to `most` more of the kept entries to their boxes; the rest from the event loop.
  void Fill(size_t most);
  void Absorb(int list, std::vector<std::string>&& entries);
  // The rest of the kept entries cannot be read into the boxes: the store keeps them, and
  // from now on it takes no edit of this run, so that what it holds stays right.
  void StopFilling(const std::string& why);

  // The store as it was loaded, read a piece at a time into the boxes; null once all is in.
  std::unique_ptr<settings::KeptStoreReader> snapshot_;
  std::string loaded_line_;  // for the record once every entry is in
  bool edits_kept_ = true;   // false after StopFilling

  std::array<lists::MemoTextList*, settings::kKeptListCount> lists_;
  ui::ErrorBoxes& boxes_;
  settings::KeptListsLock lock_;
  bool locked_ = false;
  std::unique_ptr<settings::KeptStoreWriter> writer_;       // while keeping
  intake::MessageServer* server_ = nullptr;                 // whose replies wait for commits
  std::array<size_t, settings::kKeptListCount> entries_{};  // each box's entries, as stored
  std::array<int, settings::kKeptListCount> blocks_{};      // each box's blocks at the last change
  bool absorbing_ = false;  // an append of stored entries is under way
  bool ended_ = false;      // the exit's commit was made
};

}  // namespace app
