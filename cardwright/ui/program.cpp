#include "cardwright/ui/program.h"

#include <QApplication>
#include <QFile>
#include <string>
#include <vector>

#include "cardwright/platform/linux_platform.h"
#include "cardwright/ui/cardwright_app.h"

namespace cardwright {

int RunCardwright() {
  std::vector<std::string> arguments;
  const QStringList given = QApplication::arguments();
  for (qsizetype i = 1; i < given.size(); ++i) arguments.push_back(QFile::encodeName(given[i]).toStdString());

  platform::LinuxPlatform platform;
  CCardwrightApp app(platform.Roles(), platform.Map(), std::move(arguments));
  return app.Run();
}

}  // namespace cardwright
