// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/tests/support/loop_device.h"

#include <unistd.h>

#include <vector>

#include "cardwright/platform/tests/support/command.h"

namespace cardwright::testing {

std::string LoopDevicesUnavailable() {
  if (::geteuid() != 0) return "loop devices need root";
  if (::access("/dev/loop-control", F_OK) != 0) return "no loop driver (/dev/loop-control is missing)";
  // A container may show the control file and still have no free device to hand out.
  if (RunCommand({"losetup", "--find"}) != 0) return "no usable loop device";
  return {};
}

std::unique_ptr<LoopDevice> LoopDevice::Attach(const std::filesystem::path& image, Options options) {
  std::vector<std::string> argv{"losetup", "--find", "--show"};
  if (options.readOnly) argv.push_back("--read-only");
  if (options.partitions) argv.push_back("--partscan");
  if (options.sectorBytes != 0) {
    argv.push_back("--sector-size");
    argv.push_back(std::to_string(options.sectorBytes));
  }
  argv.push_back(image.string());
  std::string output;
  if (RunCommand(argv, &output) != 0 || output.empty()) return nullptr;
  if (output.back() == '\n') output.pop_back();
  return std::unique_ptr<LoopDevice>(new LoopDevice(output));
}

bool LoopDevice::Reattach(const std::filesystem::path& image) {
  if (RunCommand({"losetup", "--detach", path_}) != 0) return false;
  // A device still open elsewhere (udev probing it, say) is detached only when that open ends.
  for (int tries = 0; tries < 50; ++tries) {
    if (RunCommand({"losetup", path_, image.string()}) == 0) return true;
    ::usleep(100'000);
  }
  return false;
}

LoopDevice::~LoopDevice() { RunCommand({"losetup", "--detach", path_}); }

}  // namespace cardwright::testing
