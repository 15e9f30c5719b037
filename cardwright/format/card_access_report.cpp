// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/card_access_report.h"

#include "cardwright/device/host_status.h"
#include "cardwright/format/format_result.h"

namespace cardwright {

std::optional<std::string> CardAccessStopText(int status, const std::string& test) {
  switch (status) {
    case format_result::kCardUnreadable:
      return "The card cannot be read.";
    case format_result::kWriteProtected:
    case kHostWriteProtected:
    case kHostWriteProtectedAlternate:
      return "The card is write-protected; " + test + " needs to write.";
    case format_result::kCardNotReady:
    case kHostCardGone:
      return "The card is no longer there.";
    case format_result::kCardMounted:
      return "A file system of the card is in use and stays mounted; nothing was written.";
    case format_result::kCardInUse:
      return "Another program is using the card; nothing was written.";
    case format_result::kCardChanged:
      return "The drive holds another card than the one its letter was given to; nothing was written.";
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace cardwright
