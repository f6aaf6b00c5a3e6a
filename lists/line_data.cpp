#include "lists/line_data.h"

namespace lists {

LineData::~LineData() {
  if (watcher && *watcher == this) *watcher = nullptr;
}

LineData* LineData::Find(const QTextBlock& block) {
  return block.isValid() ? dynamic_cast<LineData*>(block.userData()) : nullptr;
}

LineData* LineData::Get(QTextBlock block) {
  LineData* data = Find(block);
  if (!data) {
    data = new LineData;
    block.setUserData(data);  // the block owns it
  }
  return data;
}

}  // namespace lists
