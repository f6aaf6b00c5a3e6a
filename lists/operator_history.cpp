#include "lists/operator_history.h"

#include <utility>

namespace lists {
namespace {

constexpr QChar kBreak = QChar::ParagraphSeparator;

qsizetype Size(const std::deque<QString>& steps) {
  qsizetype size = 0;
  for (const QString& s : steps) size += s.size();
  return size;
}

}  // namespace

void AppendRawLines(QString& text, const QStringList& lines) {
  if (lines.isEmpty()) return;
  if (!text.isEmpty() && text.back() != kBreak) text += kBreak;
  for (const QString& line : lines) {
    text += line;
    text += kBreak;
  }
}

namespace {

bool RemoveRawWholeLine(QString& text, const QString& line) {
  for (qsizetype start = 0; start <= text.size();) {
    qsizetype end = text.indexOf(kBreak, start);
    if (end < 0) end = text.size();
    if (end - start == line.size() && QStringView(text).sliced(start, end - start) == line) {
      // An empty last line is no entry: nothing to remove there.
      if (end == text.size() && line.isEmpty()) return false;
      text.remove(start, end - start + (end < text.size() ? 1 : 0));
      return true;
    }
    start = end + 1;
  }
  return false;
}

bool RemoveRawTail(QString& text, const QString& line) {
  if (line.isEmpty()) return false;
  for (qsizetype start = 0; start <= text.size();) {
    qsizetype end = text.indexOf(kBreak, start);
    if (end < 0) end = text.size();
    if (end - start > line.size() && QStringView(text).sliced(start, end - start).endsWith(line)) {
      text.remove(end - line.size(), line.size());
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

bool RemoveRawLine(QString& text, const QString& line) {
  return RemoveRawWholeLine(text, line) || RemoveRawTail(text, line);
}

void OperatorHistory::Record(QString before, int position, int removed, int added,
                             bool added_break) {
  redo_.clear();
  const bool typing = removed == 0 && added > 0 && !added_break;
  if (!(typing && typing_ && position == typing_end_ && !undo_.empty())) {
    undo_.push_back(std::move(before));
    Trim();
  }
  typing_ = typing;
  typing_end_ = position + added;
}

std::optional<QString> OperatorHistory::Undo(QString current) {
  return Step(undo_, redo_, std::move(current));
}

std::optional<QString> OperatorHistory::Redo(QString current) {
  return Step(redo_, undo_, std::move(current));
}

std::optional<QString> OperatorHistory::Step(std::deque<QString>& from, std::deque<QString>& to,
                                             QString current) {
  if (from.empty()) return std::nullopt;
  typing_ = false;
  QString text = std::move(from.back());
  from.pop_back();
  to.push_back(std::move(current));
  return text;
}

void OperatorHistory::Appended(const QStringList& lines) {
  for (auto* steps : {&undo_, &redo_}) {
    for (QString& s : *steps) AppendRawLines(s, lines);
  }
  Trim();
}

void OperatorHistory::RemovedLine(const QString& line) {
  for (auto* steps : {&undo_, &redo_}) {
    for (QString& s : *steps) RemoveRawLine(s, line);
  }
}

void OperatorHistory::Clear() {
  undo_.clear();
  redo_.clear();
  typing_ = false;
}

void OperatorHistory::Trim() {
  while (undo_.size() > kMaxSteps) undo_.pop_front();
  // Summed once and not again for each dropped step: the steps may hold megabytes.
  qsizetype size = Size(undo_) + Size(redo_);
  while (!undo_.empty() && size > kMaxCharacters) {
    size -= undo_.front().size();
    undo_.pop_front();
  }
}

}  // namespace lists
