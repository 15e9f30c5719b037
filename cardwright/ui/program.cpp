// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/ui/program.h"

#include <QApplication>
#include <QFile>
#include <string>
#include <vector>

#include "cardwright/device/system_checks.h"
#include "cardwright/ui/cardwright_app.h"

namespace cardwright {

ProgramPlatform::ProgramPlatform() {
  if (QueryAdminLevel(linux_.Roles().rights) != kAdminAdministrator) udisks_.emplace(linux_);
}

int RunCardwright() {
  std::vector<std::string> arguments;
  const QStringList given = QApplication::arguments();
  for (qsizetype i = 1; i < given.size(); ++i) arguments.push_back(QFile::encodeName(given[i]).toStdString());

  ProgramPlatform platform;
  CCardwrightApp app(platform.Roles(), platform.Map(), std::move(arguments));
  return app.Run();
}

}  // namespace cardwright
