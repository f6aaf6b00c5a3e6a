// The text box of one of the three lists, keeping one entry per visible line for what the
// operator types, pastes or drops.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <functional>

namespace lists {

// `text` with each character that a list shows as a break inside an entry, or turns into a
// break between entries (queue::IsListBreak), replaced by an ordinary line break.
QString WithLineBreaks(QString text);

// Set up by SetUpListBox. Shift+Enter starts a new entry as Enter does (the plain box would put
// a line separator inside the entry, which looks like two entries and is fetched as one), and
// typed, pasted, dropped or composed text goes in as WithLineBreaks of itself. Undo and Redo
// (keys and context menu) are the operator's own (ListEdits).
class ListBox : public QPlainTextEdit {
 public:
  explicit ListBox(QWidget* parent = nullptr);

  // Adds "Queue again" to the context menu: `queue_again` gets the non-empty lines the selection
  // touches, or the line clicked on when nothing is selected.
  void SetQueueAgain(std::function<void(const QStringList& lines)> queue_again);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QStringList LinesAt(const QPoint& pos) const;

  std::function<void(const QStringList& lines)> queue_again_;
};

}  // namespace lists
