// The three lists kept across runs ([Main] KeepLists=1): read into the boxes at start, written
// to the kept-lists file at most half a second after any change to them (the operator's edits
// included) and at exit.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <string>

#include "app/memo_text_list.h"
#include "settings/kept_lists_file.h"
#include "settings/kept_lists_writer.h"

namespace ui {
class ErrorBoxes;
}

namespace app {

class ListKeeper : public QObject {
 public:
  // The lists and boxes outlive the keeper. Keeps nothing until Start.
  ListKeeper(MemoTextList& current, MemoTextList& done, MemoTextList& errors,
             ui::ErrorBoxes& boxes);
  // Writes what changed since the last write and waits for it.
  ~ListKeeper() override;

  // Appends the kept lists to the (empty) lists and keeps them from now on; a file that cannot
  // be read, or another program that keeps the lists already, is told through the boxes, and a
  // key that cannot be used now keeps nothing in this run. Once, at start, before the listener
  // accepts.
  void Start();
  bool Keeping() const { return keeping_; }

  // Hands the lists to the writer's thread when they changed since the last time. A failed
  // write is told through the boxes, once until a write succeeds again.
  void WriteIfChanged();
  // WriteIfChanged, then waits until the file holds the lists.
  void WriteAndWait();

  // The lists as they go into the file.
  settings::KeptLists Snapshot() const;

 private:
  void Changed();
  // The lists of this moment, as texts that the writer's thread turns into entries.
  settings::KeptListsWriter::Lists ListsNow() const;

  MemoTextList& current_;
  MemoTextList& done_;
  MemoTextList& errors_;
  ui::ErrorBoxes& boxes_;
  settings::KeptListsLock lock_;
  QTimer debounce_;
  bool keeping_ = false;
  bool changed_ = false;
  std::unique_ptr<settings::KeptListsWriter> writer_;  // while keeping
};

}  // namespace app
