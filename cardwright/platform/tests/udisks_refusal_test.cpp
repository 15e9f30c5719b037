// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QString>

#include "cardwright/platform/udisks/udisks_client.h"

namespace cardwright::platform {
namespace {

// The user's answer, polkit's rules and a service that is gone each read apart, and none of them from
// an error of the call itself, which is the card's.
TEST(UdisksRefusal, TellsTheUserTheRulesAndAGoneServiceApart) {
  const struct {
    const char* name;
    Refusal refusal;
  } cases[] = {
      {"org.freedesktop.UDisks2.Error.NotAuthorizedDismissed", Refusal::Dismissed},
      {"org.freedesktop.UDisks2.Error.NotAuthorized", Refusal::NotAuthorized},
      {"org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", Refusal::NotAuthorized},
      {"org.freedesktop.DBus.Error.ServiceUnknown", Refusal::ServiceGone},
      {"org.freedesktop.DBus.Error.NameHasNoOwner", Refusal::ServiceGone},
      {"org.freedesktop.DBus.Error.NoReply", Refusal::ServiceGone},
      {"org.freedesktop.DBus.Error.Disconnected", Refusal::ServiceGone},
      {"org.freedesktop.UDisks2.Error.Failed", Refusal::None},
      {"org.freedesktop.UDisks2.Error.DeviceBusy", Refusal::None},
      {"org.freedesktop.DBus.Error.UnknownObject", Refusal::None},  // the card's object left with the card
      {"org.freedesktop.DBus.Error.InvalidArgs", Refusal::None},
      {"", Refusal::None},
  };
  for (const auto& c : cases) EXPECT_EQ(RefusalOf(QString::fromLatin1(c.name)), c.refusal) << c.name;
}

}  // namespace
}  // namespace cardwright::platform
