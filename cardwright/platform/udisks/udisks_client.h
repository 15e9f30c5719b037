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

#include "cardwright/platform/device_broker.h"
#include "cardwright/platform/unique_fd.h"

namespace cardwright::platform {

// What the name of a D-Bus error answer from udisks2 or the bus tells of why a call was turned down;
// None for the errors of the call itself (a busy device, a failed open).
Refusal RefusalOf(const QString& errorName);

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
// password asked by polkit) waits long, and keeps the program's windows painting meanwhile. Every error
// answer is told on standard error, one line naming the call and the D-Bus error, but those the program
// expects in its normal course: a block without a file system has no Filesystem properties, and a call
// that told polkit not to ask is refused where a question would be needed.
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
  // Block.Rescan; 0 or an errno value. Its refusal is not noted: the re-read follows a run's own steps
  // and never decides how the run went.
  int Rescan(const QString& object);

  // The first refusal among the answers since the last call, None when there was none.
  [[nodiscard]] Refusal TakeRefusal() { return std::exchange(refusal_, Refusal::None); }
  // Whether the last call reached udisks2 (whatever it answered), as against a bus that found the
  // service gone or silent.
  bool LastCallAnswered() const { return lastAnswered_; }

  // Whether the calls that change or open a disk may have polkit ask the user; until allowed they
  // carry udisks2's auth.no_user_interaction, and one that would need a question is refused.
  void AllowQuestions(bool allowed) { asking_ = allowed; }

 private:
  // How an error answer of a call counts.
  enum class Answer {
    Noted,    // its refusal is noted for TakeRefusal
    Probe,    // as Noted; an error of the call itself only says the object lacks the interface
    Unnoted,  // only told
  };
  QDBusMessage Call(const QDBusMessage& call, Answer answer = Answer::Noted);
  std::optional<UdisksBlock> Describe(const QString& object);
  // The options of a call that polkit may check, with `options` of its own.
  QVariantMap AuthorizedOptions(QVariantMap options) const;

  QDBusConnection bus_;
  bool asking_ = false;
  Refusal refusal_ = Refusal::None;
  bool lastAnswered_ = true;
};

}  // namespace cardwright::platform
