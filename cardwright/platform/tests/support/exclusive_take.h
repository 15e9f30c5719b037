// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace cardwright::testing {

// Whether another program may take the path for itself now, as the kernel or flock answers it: an
// exclusive open of a block device, an exclusive flock on a file.
bool OthersCanTake(const std::string& path);

}  // namespace cardwright::testing
