// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/ui/about_box.h"

#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "cardwright/resources/product_version.h"
#include "cardwright/ui/dialog_units.h"
#include "cardwright/ui/images.h"

namespace cardwright {
namespace {

constexpr char kCopyrightLine[] = "Copyright (C) The Cardwright authors";
constexpr int kIconPixels = 32;

// "Cardwright Version 3.1 [3, 1, 0, 0]", then " <JPN>" while a language library is in use.
QString VersionText(const ProductVersion& version, const std::string& languageCode) {
  QString text = QStringLiteral("Cardwright Version %1.%2 [%1, %2, %3, %4]")
                     .arg(version.majorNumber)
                     .arg(version.minorNumber)
                     .arg(version.thirdNumber)
                     .arg(version.fourthNumber);
  if (!languageCode.empty()) text += QStringLiteral(" <%1>").arg(QString::fromStdString(languageCode));
  return text;
}

}  // namespace

CAboutBox::CAboutBox(std::string languageCode, QWidget* parent)
    : QDialog(parent), languageCode_(std::move(languageCode)) {
  const DialogUnits units = ApplyTemplate(*this, 9, 219, 79);
  setWindowTitle(QStringLiteral("About Cardwright"));

  auto* frame = new QGroupBox(this);
  units.Place(*frame, 7, 5, 205, 38);
  QLabel* icon = AddStatic(*this, units, "icon", 12, 16, 18, 21);
  icon->setPixmap(QIcon(images::ResourcePath(images::kProgramIcon)).pixmap(kIconPixels, kIconPixels));
  icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  version_ = AddStatic(*this, units, "versionText", 36, 15, 159, 8);
  copyright_ = AddStatic(*this, units, "copyrightText", 36, 26, 170, 8);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  units.Place(*ok, 86, 58, 50, 14);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// The program names no contact link, so the contact line stays out of the box.
void CAboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  version_->setText(VersionText(kProductVersion, languageCode_));
  copyright_->setText(QString::fromLatin1(kCopyrightLine));
}

}  // namespace cardwright
