// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cerrno>

namespace cardwright::platform {

// What a failed system call's errno says about the card, whatever the call was. Each layer turns the
// kind into its own result; the errno values themselves are sorted here only.
enum class ErrnoKind { NoMedium, Denied, ReadOnly, Busy, Changed, OutOfMemory, Other };

constexpr ErrnoKind ClassifyErrno(int error) {
  switch (error) {
    case ENOMEDIUM:
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return ErrnoKind::NoMedium;  // the card, its node or its driver is gone
    case EACCES:
    case EPERM:
      return ErrnoKind::Denied;
    case EROFS:
      return ErrnoKind::ReadOnly;
    case EBUSY:
      return ErrnoKind::Busy;
    case ESTALE:
      return ErrnoKind::Changed;  // the node now names another card
    case ENOMEM:
      return ErrnoKind::OutOfMemory;
    default:
      return ErrnoKind::Other;
  }
}

}  // namespace cardwright::platform
