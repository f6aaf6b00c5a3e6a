#include "ui/form_widgets.h"

#include <QKeyEvent>
#include <QString>
#include <algorithm>

namespace ui {
namespace {

// Enter and Return click the button that has the focus, as Space does; no button is the default
// one, so they press nothing elsewhere.
class FormButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      event->accept();
      if (!event->isAutoRepeat()) click();
      return;
    }
    QPushButton::keyPressEvent(event);
  }
};

}  // namespace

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
  auto* button = new FormButton(QString::fromLatin1(text), parent);
  button->setAutoDefault(false);
  button->setDefault(false);
  button->setGeometry(left, top, width, height);
  return button;
}

}  // namespace ui
