// SPDX-License-Identifier: GPL-3.0-or-later
// The least a Qt dialog program does before its window is painted: the baseline of the start-up
// benchmark.
#include <QApplication>
#include <QDialog>
#include <QLabel>

#include "cardwright/bench/shown_probe.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const cardwright::bench::ShownProbe probe(application);
  QDialog dialog;
  QLabel label(QStringLiteral("Hello"), &dialog);
  return dialog.exec() == QDialog::Accepted ? 0 : 1;
}
