#pragma once

namespace cardwright {

// The program over the Linux platform and the session's drive map, with the arguments of the
// running QApplication: start-up, the main window, clean-up. Its exit code.
int RunCardwright();

}  // namespace cardwright
