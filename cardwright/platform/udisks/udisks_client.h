// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "cardwright/platform/unique_fd.h"

namespace cardwright::platform {

// One block device as udisks2 describes it.
struct UdisksBlock {
  QString object;  // its object path
  dev_t device = 0;
  uint64_t size = 0;
  bool hintSystem = false;  // udisks2 counts it as the system's own
  QString idType;           // the file system ("vfat", "exfat"), or empty
  QString idLabel;
  bool filesystem = false;  // it carries the Filesystem interface
  QStringList mountPoints;
};

// The calls Cardwright makes to udisks2 on the system bus. A call that may wait on the user (a
// password asked by polkit) waits long, and keeps the program's windows painting meanwhile.
class UdisksClient {
 public:
  explicit UdisksClient(QDBusConnection bus = QDBusConnection::systemBus()) : bus_(std::move(bus)) {}

  // Every block device udisks2 knows; empty when it does not answer.
  std::vector<UdisksBlock> Blocks();
  // The block device of a device node ("/dev/sdb"); none when udisks2 knows none or does not answer.
  std::optional<UdisksBlock> Resolve(const QString& devicePath);

  // Block.OpenDevice with the access mode and the flags of `flags`: 0 with `fd` set, or an errno value
  // (the broker's kBroker ones for a refused authorization, a busy device, a service that is gone).
  int OpenDevice(const QString& object, int flags, UniqueFd& fd);
  // Filesystem.Unmount; 0 or an errno value as for OpenDevice.
  int Unmount(const QString& object);
  // Block.Rescan; 0 or an errno value.
  int Rescan(const QString& object);

  // Whether the calls that change or open a disk may have polkit ask the user; until allowed they
  // carry udisks2's auth.no_user_interaction, and one that would need a question is refused.
  void AllowQuestions(bool allowed) { asking_ = allowed; }

 private:
  QDBusMessage Call(const QDBusMessage& call);
  std::optional<UdisksBlock> Describe(const QString& object);
  // The options of a call that polkit may check, with `options` of its own.
  QVariantMap AuthorizedOptions(QVariantMap options) const;

  QDBusConnection bus_;
  bool asking_ = false;
};

}  // namespace cardwright::platform
