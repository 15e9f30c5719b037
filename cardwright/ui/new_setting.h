// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include "cardwright/device/format_options.h"
#include "cardwright/resources/resource_module.h"

class QComboBox;

namespace cardwright {

// The options dialog (template 146): the format type and the format size adjustment. The caller
// copies formatType and sizeAdjustment back from Options() whatever button closed it; only OK
// changes them.
class NewSetting final : public QDialog {
  Q_OBJECT

 public:
  // eraseAvailable 0 leaves the flash-erase type out of the list.
  NewSetting(const ResourceModule& texts, const FormatOptions& options, int eraseAvailable, QWidget* parent = nullptr);

  const FormatOptions& Options() const { return options_; }

  // The OK button: takes the chosen values, then closes.
  void accept() override;

 private:
  void FillSizeAdjustmentList();
  void FillFormatTypeList(int eraseAvailable);
  QString Text(int id) const;

  const ResourceModule& texts_;
  FormatOptions options_;
  QComboBox* formatTypeList_;
  QComboBox* sizeAdjustmentList_;
};

}  // namespace cardwright
