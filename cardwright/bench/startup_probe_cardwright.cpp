// SPDX-License-Identifier: GPL-3.0-or-later
// Cardwright as it starts for a user, ending once its main window is first painted.
#include <QApplication>

#include "cardwright/bench/shown_probe.h"
#include "cardwright/ui/program.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const cardwright::bench::ShownProbe probe(application);
  return cardwright::RunCardwright();
}
