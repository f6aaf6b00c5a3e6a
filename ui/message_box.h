// Every message box of the program is made here, so none can show outside text unsafely.
#pragma once

#include <QMessageBox>
#include <cstddef>
#include <string>
#include <string_view>

class QWidget;

namespace ui {

// At most this many characters of a text show in a box, in at most this many lines.
constexpr size_t kBoxTextLimit = 1000;
constexpr size_t kBoxLineLimit = 20;

// `text` (UTF-8) as a box shows it: every line end (CR LF, CR, LF, U+2028, U+2029) one line
// break; every other code point that shows as nothing or as something else
// (core::IsHiddenCodePoint: a bidirectional override, a format character, a C1 control) written
// as "\xNN" for each of its UTF-8 bytes; after kBoxLineLimit lines, "... (N more lines)".
std::string BoxLines(std::string_view text);

// Moves and if need be shrinks the shown `window` so that its frame lies inside its screen's
// available geometry.
void KeepInsideScreen(QWidget* window);

// A box captioned "Skelmer" with `icon` and one OK button, showing BoxLines(`text`) as plain
// text (never markup or links), capped at kBoxTextLimit characters (core::CapCharacters) and
// breakable anywhere so that no line is wider than the screen. Application-modal, deleted when
// closed, owned by `owner` (may be null), above which it stays and on which it is centred; its
// frame kept inside the screen (KeepInsideScreen).
// Not shown yet: show it with show(), which starts no nested event loop.
QMessageBox* MakeMessageBox(QWidget* owner, QMessageBox::Icon icon, const std::string& text);

}  // namespace ui
