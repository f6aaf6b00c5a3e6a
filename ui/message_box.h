// Every message box of the program is made here, so none can show outside text unsafely.
#pragma once

#include <QMessageBox>
#include <cstddef>
#include <string>

class QWidget;

namespace ui {

// At most this many characters of a text show in a box.
constexpr size_t kBoxTextLimit = 1000;

// A box captioned "Skelmer" with `icon` and one OK button, showing `text` (UTF-8) as plain
// text (never markup or links), capped at kBoxTextLimit characters (core::CapCharacters) and
// breakable anywhere so that no line is wider than the screen. Application-modal, deleted when
// closed, owned by `owner` (may be null), above which it stays and on which it is centred.
// Not shown yet: show it with show(), which starts no nested event loop.
QMessageBox* MakeMessageBox(QWidget* owner, QMessageBox::Icon icon, const std::string& text);

}  // namespace ui
