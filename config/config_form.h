// The configuration dialog: port, server password and download folder, saved to the settings
// file for the next start. Created once, hidden, at start; shown again on every opening.
#pragma once

#include <QDialog>

namespace config {

class TConfig_Form : public QDialog {
  Q_OBJECT

 public:
  explicit TConfig_Form(QWidget* parent = nullptr);
  ~TConfig_Form() override;

  // Loads the settings into the fields; runs once, at start, through the handler guard.
  void FormCreate();

  // Shows the dialog application-modal without a nested event loop (open()); returns at once.
  void ShowDialog();
};

}  // namespace config
