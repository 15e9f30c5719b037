// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace cardwright::platform {

// Programs that use what a card holds, as far as this user may look into other processes; each as
// "1234 (bash)", this process left out. They name the holder when a card cannot be taken.

// Those whose working or root folder, an open file or a mapped file lies on the file system of
// device `fileSystem` ("major:minor" of the mounted device).
std::vector<std::string> ProcessesOnFileSystem(dev_t fileSystem);

// Those that hold block device `device` open.
std::vector<std::string> ProcessesHoldingDevice(dev_t device);

}  // namespace cardwright::platform
