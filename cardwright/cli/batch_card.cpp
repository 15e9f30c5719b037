// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/batch_card.h"

#include <cstdio>

#include "cardwright/cli/arguments.h"

namespace cardwright::cli {
namespace {

// Reduces the exit statuses of several cards to the worst one, pairwise, under separate orders for
// formats and checks, and renders a card's run time.
constexpr int kFirstSignalStatus = 128;

// Numeric order would mislead here: 3 ranks below 1, so WorseStatus(3, 1) gives 1. Unlisted
// statuses rank with 2.
int Severity(int status) {
  if (status >= kFirstSignalStatus) return 4;
  switch (status) {
    case kExitOk:
      return 0;
    case kExitFormattedWithFault:
      return 1;
    case kExitRefused:
      return 2;
    default:
      return 3;
  }
}

}  // namespace

int WorseStatus(int a, int b) { return Severity(b) > Severity(a) ? b : a; }

int WorseCheckStatus(int a, int b) {
  // The check's statuses rise with what is at stake; a stop by a signal comes first.
  const auto rank = [](int status) { return status >= kFirstSignalStatus ? kFirstSignalStatus : status; };
  // All signal stops tie at 128, and a tie keeps `a`: 130 against 143 stays 130.
  return rank(b) > rank(a) ? b : a;
}

std::string RunTime(const BatchCard& card) {
  if (!card.started) return "-";
  const BatchCard::Clock::time_point end = card.state == CardRunState::Ended ? card.ended : BatchCard::Clock::now();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(end - card.begun).count();
  char text[32];
  // Minutes never roll over into hours: 3725 seconds gives "62:05".
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace cardwright::cli
