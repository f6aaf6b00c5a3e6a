// What the web view needs of the three lists. Implemented over the main window's lists; every
// call runs on the window's thread (web/window_calls.h takes it there) and copies only what it
// was asked for, so a long list costs a page, not its length. URLs are queued apart from these,
// as a sender's message (WebView's Deliver).
#pragma once

#include <QStringList>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace web {

enum class ListName { kCurrent = 0, kDone = 1, kErrors = 2 };
constexpr int kListCount = 3;

// The entries [first, first + entries.size()) of a list of `count` entries, as the list holds
// them: shared, not copied, until one side changes them.
struct ListPage {
  int count = 0;
  int first = 0;
  QStringList entries;
  // Changes whenever the list changes; 0 when not told.
  uint64_t version = 0;
};

// The transfer in work: its line in the current list and what the progress display shows.
struct Running {
  bool active = false;
  int index = -1;  // of its line in the current list; -1 when the line is gone
  std::string url;
  uint64_t bytes = 0;
  uint64_t total = 0;  // 0 while unknown
  double seconds = 0;  // since the transfer's (or its redirect's) request
  std::string bar_text;
  int bar_percent = -1;  // -1: the busy bar, or no bar
};

struct State {
  ListPage lists[kListCount];
  Running running;
};

// One entry as the page saw it; an edit goes ahead only while it still reads so.
struct EntryRef {
  ListName list = ListName::kCurrent;
  int index = 0;
  std::string text;
};

class Lists {
 public:
  virtual ~Lists() = default;

  // The page of each list starting at first[list], at most `size` entries; a first beyond the
  // end gives the last page.
  virtual State Read(const std::array<int, kListCount>& first, int size) = 0;
  // Remove the entries, or, for done and errors entries, move their URLs back to the queue.
  // False, with nothing changed, when one of them no longer reads as given.
  virtual bool Remove(const std::vector<EntryRef>& entries) = 0;
  virtual bool Requeue(const std::vector<EntryRef>& entries) = 0;
  // Empties the done list; the number of entries it had.
  virtual int ClearDone() = 0;
};

// The URL of a list entry: an errors entry is the URL, a blank and the reason.
std::string EntryUrl(ListName list, const std::string& text);

}  // namespace web
