// Controls placed at fixed positions in a form's client area, as both windows lay them out. The
// parent owns each control made here.
#pragma once

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace ui {

// The system's sans-serif at 8 point: the program's forms were laid out for an 8-point font.
QFont FormFont();

QLabel* MakeLabel(QWidget* parent, const char* text, int left, int top, int width, int height);

// Grows the label to its text in the form's font, in the directions `grow` names, never shrinking
// it: the table's sizes fit a narrower font than the system's may be. Call after the form's font
// is set.
void FitLabel(QLabel* label, Qt::Orientations grow = Qt::Horizontal | Qt::Vertical);

// Neither auto-default nor default: Enter in a list or field never presses a button. Enter on
// the focused button clicks it, as Space does.
QPushButton* MakeButton(QWidget* parent, const char* text, int left, int top, int width,
                        int height);

}  // namespace ui
