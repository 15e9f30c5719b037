// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cardwright/platform/linux_platform.h"
#include "cardwright/platform/udisks/udisks_client.h"
#include "cardwright/platform/udisks/udisks_device_broker.h"
#include "cardwright/platform/udisks/udisks_drives.h"

namespace cardwright::platform {

// The Linux roles of a user below administrator level: disks are reached through udisks2, the rest
// as for root.
class UdisksPlatform {
 public:
  explicit UdisksPlatform(LinuxPlatform& base) : base_(base) {}
  UdisksPlatform(const UdisksPlatform&) = delete;
  UdisksPlatform& operator=(const UdisksPlatform&) = delete;

  Platform& Roles() { return roles_; }

 private:
  LinuxPlatform& base_;
  UdisksClient udisks_;
  UdisksDeviceBroker udisksBroker_{udisks_, base_.DirectBroker()};
  HoldingBroker broker_{udisksBroker_};
  UdisksDrives drives_{base_.Roles().drives, base_.Map(), udisks_};
  LinuxVolumeControl volumes_{broker_};
  Platform roles_{base_.Roles().version,   base_.Roles().rights,    base_.Roles().service,
                  base_.Roles().mutex,     base_.Roles().language,  base_.Roles().libraries,
                  drives_,                 volumes_,                broker_};
};

}  // namespace cardwright::platform
