// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/card_station.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace cardwright::cli {
namespace {

// One event a station sees, and whether it must take the disk's medium then.
struct Sighting {
  std::string disk;
  bool medium;
  // Goes up when the medium changes; 0 where the system gives no sequence numbers, and then only
  // an event without a medium tells one card from the next.
  uint64_t sequence;
  // Why the disk cannot be used. When it is set, the disk is not taken, however new its medium is.
  std::optional<std::string> problem;
  bool taken;
};

struct LedgerCase {
  const char* name;
  // Disks and sequence numbers that the ledger is told of before the first event; their media must
  // not be taken.
  std::vector<std::pair<std::string, uint64_t>> present;
  std::vector<Sighting> sightings;
};

TEST(StationLedgerTest, TakesEachNewMediumOnceAndNeverOneInAtTheStart) {
  const std::optional<std::string> none;
  const std::optional<std::string> fixed = "is not a removable disk";
  const std::vector<LedgerCase> cases = {
      {"in at the start", {{"sdb", 7}}, {{"sdb", true, 7, none, false}, {"sdb", true, 7, none, false}}},
      {"in at the start, no sequence numbers", {{"sdb", 0}}, {{"sdb", true, 0, none, false}}},
      {"another card in its place without an event between", {{"sdb", 7}}, {{"sdb", true, 8, none, true}}},
      {"new card: once, whatever its own events", {}, {{"sdc", true, 3, none, true}, {"sdc", true, 3, none, false}}},
      {"taken out and put in again",
       {},
       {{"sdc", true, 0, none, true}, {"sdc", false, 0, none, false}, {"sdc", true, 0, none, true}}},
      {"the start's card taken out, another put in", {{"sdb", 0}}, {{"sdb", false, 0, none, false}, {"sdb", true, 0, none, true}}},
      {"a disk the drive list gives no letter", {}, {{"sda", true, 1, fixed, false}, {"sda", true, 1, fixed, false}}},
      {"no medium", {}, {{"sdd", false, 0, none, false}}},
  };
  for (const LedgerCase& c : cases) {
    // A new ledger for each case, but one for all events within it, as the answer depends on what
    // came before.
    StationLedger ledger;
    for (const auto& [disk, sequence] : c.present) ledger.Present(disk, sequence);
    for (std::size_t i = 0; i < c.sightings.size(); ++i) {
      const Sighting& s = c.sightings[i];
      EXPECT_EQ(ledger.Sighted(s.disk, s.medium, s.sequence, s.problem), s.taken) << c.name << ", event " << i;
    }
  }
}

TEST(StationLedgerTest, ADiskRemovedAndAddedAgainIsANewCard) {
  StationLedger ledger;
  ledger.Present("mmcblk0", 4);
  ledger.Removed("mmcblk0");
  // The sequence number is still 4, so the disk is taken only because Removed made the ledger
  // forget it.
  EXPECT_TRUE(ledger.Sighted("mmcblk0", true, 4, std::nullopt));
}

}  // namespace
}  // namespace cardwright::cli
