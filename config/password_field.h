// The dialog's password field and what it stands for: the password as the settings file held
// it, byte for byte, until the operator edits the field; then the text the operator typed.
#pragma once

#include <QString>
#include <memory>

#include "settings/ini_file.h"
#include "settings/stored_password.h"

class QLineEdit;

namespace config {

class PasswordField {
 public:
  // `edit` is the field; it must outlive this object.
  explicit PasswordField(QLineEdit* edit);
  ~PasswordField();

  // Reads the stored password and shows it (bytes that are not UTF-8 as Latin-1; nothing for
  // one that cannot be read).
  void Load(const settings::IniFile& ini);

  // Throws the error of settings::CheckPasswordLength when the password to save does not fit.
  void CheckFits() const;

  // Writes "Main"/"Password": what the file held when the field is untouched, else the field's
  // text as UTF-8, in protected form.
  void Save(settings::IniFile& ini) const;

 private:
  bool Untouched() const;

  QLineEdit* edit_;
  std::unique_ptr<settings::StoredPassword> stored_;
  QString shown_;  // the text Load put into the field
};

}  // namespace config
