// Controls placed at fixed positions in a form's client area, as both windows lay them out.
#pragma once

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace app {

// The system's sans-serif at 8 point: the program's forms were laid out for an 8-point font.
inline QFont FormFont() {
  QFont font(QStringLiteral("Sans Serif"), 8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

inline QLabel* MakeLabel(QWidget* parent, const char* text, int left, int top, int width,
                         int height) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setGeometry(left, top, width, height);
  return label;
}

// Neither auto-default nor default: Enter in a list or field never presses a button.
inline QPushButton* MakeButton(QWidget* parent, const char* text, int left, int top, int width,
                               int height) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setAutoDefault(false);
  button->setDefault(false);
  button->setGeometry(left, top, width, height);
  return button;
}

}  // namespace app
