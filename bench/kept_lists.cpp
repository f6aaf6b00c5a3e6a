// The kept lists' figures that need the program's own pieces (HOME and XDG_DATA_HOME name the
// data folder):
//
//   bench_kept_lists fill N [PREFIX SUFFIX]
//                             makes a store of N current entries, as a long run leaves it:
//                             PREFIX, the entry's number, SUFFIX (by default
//                             http://127.0.0.1:9/files/entry-N.bin)
//   bench_kept_lists edit     loads that store into the three list boxes with the keeper, shown
//                             first as the program shows them, then types a key at the end of
//                             single lines in the middle of the current list as the operator
//                             does, and prints how long each edit held the window's thread (the
//                             key's handling and what it left for the event loop: the layout,
//                             the paint), with the same edit of a box that keeps nothing beside it
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/list_keeper.h"
#include "lists/memo_text_list.h"
#include "settings/kept_store_open.h"
#include "ui/error_box.h"

namespace {

int Fill(size_t n, const std::string& prefix, const std::string& suffix) {
  settings::KeptListsLock lock;
  if (std::string busy = lock.Lock(); !busy.empty())
    return std::fprintf(stderr, "%s\n", busy.c_str()), 1;
  settings::KeptStoreOpened opened =
      settings::OpenKeptStore([](int, std::vector<std::string>&&) {}, [] {});
  if (!opened.store) return std::fprintf(stderr, "%s\n", opened.refusal.c_str()), 1;
  constexpr size_t kBatch = 100000;
  for (size_t done = 0; done < n;) {
    std::vector<std::string> arrivals;
    for (size_t i = 0; i < kBatch && done < n; ++i, ++done)
      arrivals.push_back(prefix + std::to_string(done) + suffix);
    std::string why;
    if (!opened.store->Commit({}, arrivals, why))
      return std::fprintf(stderr, "%s\n", why.c_str()), 1;
  }
  return 0;
}

// The resident set of this process now, in MiB.
double ResidentMib() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f && std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  if (f) std::fclose(f);
  return static_cast<double>(resident) * 4096 / (1 << 20);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Types one character at the end of line `line` of `box`, as the operator would; the time the
// window's thread spent on it and on what it left for the event loop, in ms.
double EditOneLine(QPlainTextEdit* box, int line) {
  QTextCursor cursor(box->document()->findBlockByNumber(line));
  cursor.movePosition(QTextCursor::EndOfBlock);
  box->setTextCursor(cursor);
  QCoreApplication::processEvents();  // the caret's move and its paint are not the edit's
  QElapsedTimer timer;
  timer.start();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
  QCoreApplication::sendEvent(box, &press);
  QCoreApplication::processEvents();
  const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  if (!box->document()->findBlockByNumber(line).text().endsWith(QLatin1Char('x'))) {
    std::fprintf(stderr, "the key did not reach line %d\n", line);
    std::exit(1);
  }
  return ms;
}

int Edit(int argc, char** argv) {
  QApplication application(argc, argv);
  ui::ErrorBoxes boxes(
      {.sink = [](const std::string& text) { std::fprintf(stderr, "box: %s\n", text.c_str()); }});
  QPlainTextEdit kept_box, done_box, errors_box, bare_box;
  for (QPlainTextEdit* box : {&kept_box, &done_box, &errors_box, &bare_box})
    lists::SetUpListBox(box);
  lists::MemoTextList current(&kept_box), done(&done_box), errors(&errors_box), bare(&bare_box);
  app::ListKeeper keeper(current, done, errors, boxes);
  for (QPlainTextEdit* box : {&kept_box, &done_box, &errors_box, &bare_box}) box->show();
  QCoreApplication::processEvents();
  QElapsedTimer load;
  load.start();
  if (std::string refused = keeper.Start(); !refused.empty())
    return std::fprintf(stderr, "%s\n", refused.c_str()), 1;
  while (keeper.Filling()) QCoreApplication::processEvents();
  const double load_s = static_cast<double>(load.elapsed()) / 1000;
  const double kept_mib = ResidentMib();
  std::vector<std::string> same;
  for (int i = 0; i < current.Count(); ++i)
    same.push_back("http://127.0.0.1:9/files/entry-" + std::to_string(i) + ".bin");
  // As the listener's drains append: a hundred entries at a time.
  for (size_t i = 0; i < same.size(); i += 100)
    bare.AppendLines(std::vector<std::string>(
        same.begin() + static_cast<std::ptrdiff_t>(i),
        same.begin() + static_cast<std::ptrdiff_t>(std::min(i + 100, same.size()))));
  const double bare_mib = ResidentMib() - kept_mib;
  std::mt19937 random(1);
  std::vector<double> kept_ms, bare_ms;
  for (int i = 0; i < 21; ++i) {
    const int line = current.Count() / 4 + static_cast<int>(random() % (current.Count() / 2 + 1));
    kept_ms.push_back(EditOneLine(&kept_box, line));
    bare_ms.push_back(EditOneLine(&bare_box, line));
  }
  QElapsedTimer commit;
  commit.start();
  keeper.WriteAndWait();
  std::printf(
      "entries=%d load_s=%.2f edit_ms_p50=%.3f edit_ms_max=%.3f bare_ms_p50=%.3f "
      "bare_ms_max=%.3f commit_ms=%.1f kept_mib=%.0f bare_mib=%.0f\n",
      current.Count(), load_s, Median(kept_ms), *std::max_element(kept_ms.begin(), kept_ms.end()),
      Median(bare_ms), *std::max_element(bare_ms.begin(), bare_ms.end()),
      static_cast<double>(commit.nsecsElapsed()) / 1e6, kept_mib, bare_mib);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "fill" && (argc == 3 || argc == 5)) {
    return Fill(std::strtoull(argv[2], nullptr, 10),
                argc == 5 ? argv[3] : "http://127.0.0.1:9/files/entry-",
                argc == 5 ? argv[4] : ".bin");
  }
  if (mode == "edit") return Edit(argc, argv);
  std::fprintf(stderr, "usage: bench_kept_lists fill N [PREFIX SUFFIX] | edit\n");
  return 2;
}
