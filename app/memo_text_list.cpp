#include "app/memo_text_list.h"

#include <QScrollBar>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "app/list_edits.h"

namespace app {
namespace {

using namespace std::chrono_literals;

constexpr auto kTyping = 3s;           // a line changed this recently is being typed
constexpr auto kTypingAtCursor = 30s;  // ... and for this long while it holds the cursor
constexpr auto kOperatorScroll = 10s;  // a list the operator scrolled stays where it was put

}  // namespace

void SetUpListBox(QPlainTextEdit* box) {
  box->setReadOnly(false);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  box->setTabChangesFocus(true);
  ListEdits::Of(box);
}

bool OperatorIsIn(const QPlainTextEdit* box) {
  return box->hasFocus() || box->window()->focusWidget() == box;
}

MemoTextList::MemoTextList(QPlainTextEdit* box, bool follow_appends)
    : box_(box), edits_(ListEdits::Of(box)), follow_appends_(follow_appends) {}

int MemoTextList::Count() const {
  const QTextDocument* doc = box_->document();
  int count = doc->blockCount();
  if (doc->lastBlock().length() <= 1) --count;  // an empty last line is no entry
  return count;
}

std::string MemoTextList::Head() const {
  return box_->document()->firstBlock().text().toStdString();
}

void MemoTextList::AppendLines(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  QStringList added;
  for (const std::string& line : lines) added.push_back(QString::fromStdString(line));
  const QTextDocument* doc = box_->document();
  // Numbers, not a cursor: a copy of the box's cursor would move with the edit.
  const int anchor = box_->textCursor().anchor();
  const int position = box_->textCursor().position();
  // On the empty last line the cursor goes along with the append, after it: left in front of
  // it, what the operator types next would become part of the appended line.
  const bool at_end = anchor == position && position == doc->characterCount() - 1;
  const bool on_open_end = at_end && doc->lastBlock().length() <= 1;
  edits_->Append(added);
  // At the end of an unterminated line the append gives that line its break (NoteAppendBelow).
  if (at_end && !on_open_end) edits_->NoteAppendBelow(doc->findBlock(position));
  QTextCursor after = box_->textCursor();
  if (!on_open_end && (after.anchor() != anchor || after.position() != position)) {
    after.setPosition(anchor);
    after.setPosition(position, QTextCursor::KeepAnchor);
    box_->setTextCursor(after);
  }
  if (follow_appends_) FollowAppend();
}

void MemoTextList::FollowAppend() {
  if (OperatorIsIn(box_) || edits_->ScrolledWithin(kOperatorScroll)) return;
  QScrollBar* bar = box_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void MemoTextList::DeleteHead() {
  if (Count() > 0) edits_->Remove(box_->document()->firstBlock());
}

bool MemoTextList::HeadInEdit() const {
  const QTextBlock head = box_->document()->firstBlock();
  if (edits_->ChangedWithin(head, kTyping)) return true;
  return OperatorIsIn(box_) && box_->textCursor().block() == head &&
         edits_->ChangedWithin(head, kTypingAtCursor);
}

void MemoTextList::HoldHead() {
  if (Count() > 0)
    edits_->Running().Hold(box_->document()->firstBlock());
  else
    edits_->Running().Release();
}

bool MemoTextList::HeldPresent() const {
  return edits_->Running().Present();
}

void MemoTextList::DeleteHeld(const std::string& text) {
  const QTextBlock block = edits_->Running().Block();
  edits_->Running().Release();
  if (block.isValid() && block.text() == QString::fromStdString(text)) edits_->Remove(block);
}

}  // namespace app
