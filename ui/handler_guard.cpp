#include "ui/handler_guard.h"

#include <exception>

namespace ui {

void Guard(ErrorBoxes& boxes, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    boxes.Show(e.what());
  } catch (...) {
    boxes.Show("Unknown error");
  }
}

}  // namespace ui
