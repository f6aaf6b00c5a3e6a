#include "lists/memo_text_list.h"

#include <QScrollBar>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "lists/list_edits.h"

namespace lists {
namespace {

using namespace std::chrono_literals;

constexpr auto kInEdit = 30s;  // a line changed this recently and not ended is being written

}  // namespace

void SetUpListBox(QPlainTextEdit* box) {
  box->setReadOnly(false);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  box->setTabChangesFocus(true);
  ListEdits::Of(box);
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
  QScrollBar* bar = box_->verticalScrollBar();
  const bool at_bottom = bar->value() >= bar->maximum();
  edits_->Append(added);
  // At the end of an unterminated line the append gives that line its break (NoteAppendBelow).
  if (at_end && !on_open_end) edits_->NoteAppendBelow(doc->findBlock(position));
  QTextCursor after = box_->textCursor();
  if (!on_open_end && (after.anchor() != anchor || after.position() != position)) {
    after.setPosition(anchor);
    after.setPosition(position, QTextCursor::KeepAnchor);
    box_->setTextCursor(after);
  }
  // As tail -f: a view at the bottom stays there; one the operator scrolled up stays put.
  if (follow_appends_ && at_bottom) bar->setValue(bar->maximum());
}

void MemoTextList::DeleteHead() {
  if (Count() > 0) edits_->Remove(box_->document()->firstBlock());
}

bool MemoTextList::HeadInEdit() const {
  std::optional<ListEdits::Clock::time_point> quiet_since = ListEdits::Clock::time_point{};
  if (boxes_quiet_since_) quiet_since = boxes_quiet_since_();
  return edits_->InEdit(box_->document()->firstBlock(), quiet_since, kInEdit);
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
  const int column = edits_->Running().IntactTailColumn();
  edits_->Running().Release();
  edits_->RemoveRecorded(QString::fromStdString(text), block, column);
}

}  // namespace lists
