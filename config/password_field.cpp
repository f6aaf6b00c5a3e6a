#include "config/password_field.h"

#include <string.h>

#include <QLineEdit>
#include <QStringDecoder>
#include <string>

#include "settings/main_settings.h"
#include "settings/password.h"

namespace config {
namespace {

QString Shown(const std::string& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return utf8.hasError() ? QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()))
                         : text;
}

// The field's text as bytes, wiped from memory when it goes.
struct Typed {
  std::string bytes;
  explicit Typed(const QString& text) : bytes(text.toUtf8().toStdString()) {}
  ~Typed() { explicit_bzero(bytes.data(), bytes.size()); }
};

}  // namespace

PasswordField::PasswordField(QLineEdit* edit) : edit_(edit) {}

PasswordField::~PasswordField() = default;

void PasswordField::Load(const settings::IniFile& ini) {
  stored_ = std::make_unique<settings::StoredPassword>(ini);
  // An unreadable password shows as the empty field; the main window reports it.
  edit_->setText(Shown(stored_->Plain()));
  shown_ = edit_->text();
}

// Typing sets the modified flag; a text set by the program does not, so both are looked at.
bool PasswordField::Untouched() const {
  return stored_ && !edit_->isModified() && edit_->text() == shown_;
}

void PasswordField::CheckFits() const {
  if (Untouched()) {
    if (stored_->Unreadable().empty()) settings::CheckPasswordLength(stored_->Plain());
    return;
  }
  settings::CheckPasswordLength(Typed(edit_->text()).bytes);
}

void PasswordField::Save(settings::IniFile& ini) const {
  if (Untouched()) {
    stored_->WriteBack(ini);
    return;
  }
  settings::WritePassword(ini, Typed(edit_->text()).bytes);
}

}  // namespace config
