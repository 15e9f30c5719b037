// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/ui/new_setting.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "cardwright/resources/string_table.h"
#include "cardwright/ui/dialog_units.h"
#include "cardwright/ui/mnemonics.h"

namespace cardwright {
namespace {

// The list text that stands for a format type; a type the list does not offer is shown as the
// overwrite type.
int TypeTextId(FormatType type) {
  switch (type) {
    case FormatType::Quick:
      return text::kTypeQuick;
    case FormatType::FullErase:
      return text::kTypeFullErase;
    case FormatType::FullOverwrite:
    case FormatType::FullOverwriteErase:
      break;
  }
  return text::kTypeFullOverwrite;
}

}  // namespace

NewSetting::NewSetting(const ResourceModule& texts, const FormatOptions& options, int eraseAvailable, QWidget* parent)
    : QDialog(parent), texts_(texts), options_(options) {
  const DialogUnits units = ApplyTemplate(*this, 9, 151, 96);
  setWindowTitle(Text(text::kOptionCaption));

  const QStringList marked = WithMnemonics(
      {Text(text::kFormatTypeLabel), Text(text::kSizeAdjustmentLabel), QStringLiteral("OK"), Text(text::kCancelButton)});
  QLabel* typeLabel = AddStatic(*this, units, "formatTypeLabel", 13, 22, 49, 20);
  typeLabel->setText(marked[0]);
  formatTypeList_ = new QComboBox(this);
  formatTypeList_->setObjectName(QStringLiteral("formatTypeList"));
  units.PlaceDropDown(*formatTypeList_, 68, 19, 76);
  typeLabel->setBuddy(formatTypeList_);
  QLabel* sizeLabel = AddStatic(*this, units, "sizeAdjustmentLabel", 13, 44, 49, 22);
  sizeLabel->setText(marked[1]);
  sizeAdjustmentList_ = new QComboBox(this);
  sizeAdjustmentList_->setObjectName(QStringLiteral("sizeAdjustmentList"));
  units.PlaceDropDown(*sizeAdjustmentList_, 68, 46, 76);
  sizeLabel->setBuddy(sizeAdjustmentList_);

  auto* ok = new QPushButton(marked[2], this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setDefault(true);
  units.Place(*ok, 35, 75, 50, 14);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* cancel = new QPushButton(marked[3], this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  units.Place(*cancel, 94, 75, 50, 14);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  FillSizeAdjustmentList();
  FillFormatTypeList(eraseAvailable);
}

// "ON" is offered only where the size can be adjusted.
void NewSetting::FillSizeAdjustmentList() {
  sizeAdjustmentList_->clear();
  sizeAdjustmentList_->addItem(Text(text::kSizeAdjustmentOff));
  if (options_.sizeAdjustAvailable == 1) {
    sizeAdjustmentList_->addItem(Text(text::kSizeAdjustmentOn));
    sizeAdjustmentList_->setCurrentIndex(options_.sizeAdjustment != 0 ? 1 : 0);
  } else {
    sizeAdjustmentList_->setCurrentIndex(0);
  }
  sizeAdjustmentList_->setEnabled(options_.sizeAdjustAvailable == 1);
}

// The current type is found as the first item whose text begins with the type's text, as a list
// search does; a type the list lacks leaves nothing selected.
void NewSetting::FillFormatTypeList(int eraseAvailable) {
  formatTypeList_->clear();
  formatTypeList_->addItem(Text(text::kTypeQuick));
  if (eraseAvailable != 0) formatTypeList_->addItem(Text(text::kTypeFullErase));
  formatTypeList_->addItem(Text(text::kTypeFullOverwrite));
  formatTypeList_->setCurrentIndex(
      formatTypeList_->findText(Text(TypeTextId(options_.formatType)), Qt::MatchStartsWith));
  formatTypeList_->setEnabled(true);
}

// The chosen item's text is compared with the texts of the current language, so the mapping holds
// in every language library.
void NewSetting::accept() {
  options_.sizeAdjustment = sizeAdjustmentList_->currentIndex();
  const QString chosen = formatTypeList_->currentText();
  if (chosen == Text(text::kTypeQuick)) {
    options_.formatType = FormatType::Quick;
  } else if (chosen == Text(text::kTypeFullErase)) {
    options_.formatType = FormatType::FullErase;
  } else if (chosen == Text(text::kTypeFullOverwrite)) {
    options_.formatType = FormatType::FullOverwrite;
  }
  QDialog::accept();
}

QString NewSetting::Text(int id) const { return QString::fromStdString(texts_.LoadString(id)); }

}  // namespace cardwright
