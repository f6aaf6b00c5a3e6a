#include "app/list_keeper.h"

#include <QCoreApplication>
#include <QString>
#include <QStringView>
#include <QTextDocument>

#include "ui/error_box.h"

namespace app {
namespace {

// Well inside the second after a change by which the file must hold it, leaving room for the
// write itself.
constexpr int kWriteDelayMs = 500;

// A document's entries from its raw text, whose blocks U+2029 ends: one block is one entry, and
// an empty last block is no entry (as MemoTextList counts them).
std::vector<std::string> Entries(const QString& raw) {
  std::vector<std::string> entries;
  if (raw.isEmpty()) return entries;
  for (QStringView block : QStringView(raw).split(QChar::ParagraphSeparator))
    entries.push_back(block.toString().toStdString());
  if (entries.back().empty()) entries.pop_back();
  return entries;
}

// The text of the document, one call: copying each block's text would take the user-interface
// thread a tenth of a second for 100,000 entries.
QString RawText(const MemoTextList& list) {
  return list.Box()->document()->toRawText();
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
  // A run that ends without the event loop's end (a fatal error after start-up).
  WriteIfChanged();
  writer_.reset();  // writes what is pending first
}

void ListKeeper::Start() {
  if (keeping_) return;
  if (const std::string busy = lock_.Lock(); !busy.empty()) return boxes_.Show(busy);
  settings::KeptListsRead read = settings::ReadKeptLists();
  if (!read.problem.empty()) boxes_.Show(read.problem);
  if (!read.keep) return;
  current_.AppendLines(read.lists.current);
  done_.AppendLines(read.lists.done);
  errors_.AppendLines(read.lists.errors);
  writer_ = std::make_unique<settings::KeptListsWriter>([this](const std::string& why) {
    QMetaObject::invokeMethod(
        this, [this, why] { boxes_.Show("The lists cannot be kept: " + why); },
        Qt::QueuedConnection);
  });
  keeping_ = true;
  for (MemoTextList* list : {&current_, &done_, &errors_})
    connect(list->Box()->document(), &QTextDocument::contentsChanged, this, [this] { Changed(); });
  // The exit's write: the loop has ended, the window and its lists are still there.
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { WriteAndWait(); });
}

void ListKeeper::Changed() {
  changed_ = true;
  // Not restarted by later changes: a steady stream of them must not hold the write off.
  if (!debounce_.isActive()) debounce_.start();
}

settings::KeptListsWriter::Lists ListKeeper::ListsNow() const {
  return [current = RawText(current_), done = RawText(done_), errors = RawText(errors_)] {
    return settings::KeptLists{Entries(current), Entries(done), Entries(errors)};
  };
}

settings::KeptLists ListKeeper::Snapshot() const {
  return ListsNow()();
}

void ListKeeper::WriteIfChanged() {
  if (!keeping_ || !changed_) return;
  debounce_.stop();
  changed_ = false;
  writer_->Submit(ListsNow());
}

void ListKeeper::WriteAndWait() {
  if (!keeping_) return;
  WriteIfChanged();
  writer_->Flush();
  // Without a display the failure's text goes to standard error now, before the program ends.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

}  // namespace app
