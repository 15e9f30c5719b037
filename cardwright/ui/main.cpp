// SPDX-License-Identifier: GPL-3.0-or-later
// Cardwright: formats SD, SDHC and SDXC cards.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "cardwright/ui/command_line.h"
#include "cardwright/ui/program.h"
#include "desktop_start/desktop_start.h"

int main(int argc, char** argv) {
  using desktop_start::StartRequest;
  switch (desktop_start::ReadStartRequest(std::vector<std::string>(argv + 1, argv + argc))) {
    case StartRequest::Help:
      std::fputs(cardwright::HelpText().c_str(), stdout);
      return 0;
    case StartRequest::Version:
      std::fputs(cardwright::VersionText().c_str(), stdout);
      return 0;
    case StartRequest::Start:
      break;
  }
  desktop_start::DisplayGuard guard("cardwright");
  QApplication application(argc, argv);
  guard.Started();
  return cardwright::RunCardwright();
}
