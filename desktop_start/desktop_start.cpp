// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop_start/desktop_start.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace desktop_start {
namespace {

// Qt's message handler is a plain function pointer, so what it needs lives here while a guard is held.
struct HeldStart {
  bool active = false;
  std::string program;
  std::vector<std::string> messages;
  std::string reason;  // the first warning: what went wrong with the display
};
HeldStart held;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    const std::string reason =
        held.reason.empty() ? text.section(QLatin1Char('\n'), 0, 0).trimmed().toStdString() : held.reason;
    std::fprintf(stderr, "%s: cannot open a display: %s\n", held.program.c_str(), reason.c_str());
    std::_Exit(1);
  }
  if (held.reason.empty() && (type == QtWarningMsg || type == QtCriticalMsg)) {
    held.reason = text.trimmed().toStdString();
  }
  held.messages.push_back(qFormatLogMessage(type, context, text).toStdString());
}

}  // namespace

StartRequest ReadStartRequest(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "-h" || argument == "--help") return StartRequest::Help;
    if (argument == "-V" || argument == "--version") return StartRequest::Version;
  }
  return StartRequest::Start;
}

DisplayGuard::DisplayGuard(std::string program) {
  held = HeldStart{true, std::move(program), {}, {}};
  qInstallMessageHandler(HoldMessage);
}

DisplayGuard::~DisplayGuard() { Started(); }

void DisplayGuard::Started() {
  if (!held.active) return;
  qInstallMessageHandler(nullptr);
  for (const std::string& message : held.messages) std::fprintf(stderr, "%s\n", message.c_str());
  held = HeldStart{};
}

}  // namespace desktop_start
