#include "ui/form_widgets.h"

#include <QString>
#include <algorithm>

namespace ui {

QFont FormFont() {
  QFont font(QStringLiteral("Sans Serif"), 8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QLabel* MakeLabel(QWidget* parent, const char* text, int left, int top, int width, int height) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setGeometry(left, top, width, height);
  return label;
}

void FitLabel(QLabel* label, Qt::Orientations grow) {
  const QSize hint = label->sizeHint();
  QSize size = label->size();
  if (grow & Qt::Horizontal) size.setWidth(std::max(size.width(), hint.width()));
  if (grow & Qt::Vertical) size.setHeight(std::max(size.height(), hint.height()));
  label->resize(size);
}

QPushButton* MakeButton(QWidget* parent, const char* text, int left, int top, int width,
                        int height) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setAutoDefault(false);
  button->setDefault(false);
  button->setGeometry(left, top, width, height);
  return button;
}

}  // namespace ui
