// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <string>

class QLabel;

namespace cardwright {

// The about box (template 100): the program's version and its copyright line. The texts are made
// anew each time the box is shown.
class CAboutBox final : public QDialog {
  Q_OBJECT

 public:
  // languageCode: the language library in use ("JPN", "CHS", "CHT"), or empty.
  explicit CAboutBox(std::string languageCode, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::string languageCode_;
  QLabel* version_;
  QLabel* copyright_;
};

}  // namespace cardwright
