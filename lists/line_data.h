// What a list keeps of one of its lines besides the text, as the line's block user data, so that
// it goes wherever the document moves the line and dies with it.
#pragma once

#include <QTextBlock>
#include <QTextBlockUserData>
#include <chrono>

namespace lists {

class LineData : public QTextBlockUserData {
 public:
  using Clock = std::chrono::steady_clock;

  LineData() = default;
  ~LineData() override;
  LineData(const LineData&) = delete;
  LineData& operator=(const LineData&) = delete;

  // The data of `block`, or null when it has none.
  static LineData* Find(const QTextBlock& block);
  // The data of `block`, made when it has none. `block` must be valid.
  static LineData* Get(QTextBlock block);

  // When the operator last changed the line; unset for a line only the program wrote.
  bool changed_by_operator = false;
  Clock::time_point changed{};
  // The operator's last edit of the line gave it its line end (Enter, or a paste of whole lines):
  // the line is complete.
  bool ended_by_operator = false;

  // Set to null when the line dies (while it points here), so that its holder knows.
  LineData** watcher = nullptr;
};

}  // namespace lists
