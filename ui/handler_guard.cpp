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

void NoteErrors(const std::function<void()>& body,
                const std::function<void(const std::exception&)>& note) {
  try {
    body();
  } catch (const std::exception& e) {
    note(e);
    throw;
  }
}

}  // namespace ui
