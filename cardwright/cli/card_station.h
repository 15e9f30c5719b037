// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "cardwright/cli/arguments.h"
#include "cardwright/platform/block_devices.h"
#include "cardwright/platform/disk_arrivals.h"

namespace cardwright::cli {

// Which media a station takes. A medium is known by its disk and the disk's sequence number, which
// the kernel counts up for every medium put in. One that was in when the station started is never
// taken; a new one is taken once, on the first event that shows it, and the disk's later events (the
// format's own re-reading of the partition table among them) change nothing until the medium goes.
// A disk the drive list would give no letter (a partition, a loop device, a disk that is not
// removable, one holding the system's file system) is never taken.
class StationLedger {
 public:
  // A medium in the disk as the station starts.
  void Present(const std::string& disk, uint64_t sequence);
  // An event shows the disk: with or without a medium, which has the sequence number, and why the
  // drive list would give the disk no letter (nothing when it would). true when the station is to
  // format the medium now.
  [[nodiscard]] bool Sighted(const std::string& disk, bool medium, uint64_t sequence,
                             const std::optional<std::string>& problem);
  // The disk has gone, and its medium with it.
  void Removed(const std::string& disk);

 private:
  std::map<std::string, uint64_t> known_;  // the media left alone or taken, by disk
};

// `watch`: formats every card put in after the start, as `arguments.format` says, each card its own
// run as in a batch of several targets. `arrivals` tells when disks come and go; `roots` is where the
// disks are looked up. Ends on Ctrl-C or SIGTERM (a running card stops as a batch's cards do), or, with
// --once, after the first card. Returns 0 when every card it took was formatted completely, else the
// worst status of a card (WorseStatus); 2 when it cannot watch, 1 when the user says no.
int RunWatch(const WatchArguments& arguments, platform::DiskArrivals& arrivals,
             const platform::BlockDeviceRoots& roots, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace cardwright::cli
