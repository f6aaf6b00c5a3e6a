#include "lists/running_line.h"

#include <QTextDocument>

#include "lists/line_data.h"

namespace lists {

void RunningLine::Hold(const QTextBlock& block) {
  Release();
  if (!block.isValid()) return;
  held_ = true;
  text_ = block.text();
  Mark(block);
}

void RunningLine::Release() {
  if (data_) data_->watcher = nullptr;
  data_ = nullptr;
  held_ = false;
  text_.clear();
  hint_ = QTextCursor();
}

QTextBlock RunningLine::Block() const {
  if (!data_) return {};
  const QTextBlock near = doc_->findBlock(hint_.position());
  for (QTextBlock b : {near, near.previous(), near.next()}) {
    if (LineData::Find(b) == data_) return b;
  }
  for (QTextBlock b = doc_->firstBlock(); b.isValid(); b = b.next()) {
    if (LineData::Find(b) == data_) return b;
  }
  return {};
}

bool RunningLine::Present() const {
  const QTextBlock block = Block();
  return block.isValid() && (text_.isEmpty() || !block.text().isEmpty());
}

int RunningLine::IntactTailColumn() const {
  const QTextBlock block = Block();
  if (!block.isValid()) return -1;
  const int column = hint_.position() - block.position();
  if (column < 0 || column > block.length() - 1) return -1;
  return QStringView(block.text()).sliced(column) == text_ ? column : -1;
}

void RunningLine::Follow(int position, int added) {
  if (!held_) return;
  const QTextBlock current = Block();
  if (current.isValid() && current.text() == text_) return;
  for (QTextBlock b = doc_->findBlock(position); b.isValid() && b.position() <= position + added;
       b = b.next()) {
    if (b != current && b.text() == text_) return Mark(b);
  }
}

void RunningLine::Mark(const QTextBlock& block) {
  if (data_) data_->watcher = nullptr;
  data_ = LineData::Get(block);
  data_->watcher = &data_;
  hint_ = QTextCursor(doc_);
  hint_.setPosition(block.position());
}

}  // namespace lists
