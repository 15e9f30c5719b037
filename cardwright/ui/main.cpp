// Cardwright: formats SD, SDHC and SDXC cards.
#include <QApplication>
#include <QFile>
#include <string>
#include <vector>

#include "cardwright/platform/linux_platform.h"
#include "cardwright/ui/cardwright_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  std::vector<std::string> arguments;
  const QStringList given = QApplication::arguments();
  for (qsizetype i = 1; i < given.size(); ++i) arguments.push_back(QFile::encodeName(given[i]).toStdString());

  cardwright::platform::LinuxPlatform platform;
  cardwright::CCardwrightApp app(platform.Roles(), platform.Map(), std::move(arguments));
  return app.Run();
}
