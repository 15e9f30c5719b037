// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/memory_card.h"

#include <gtest/gtest.h>

#include <vector>

#include "cardwright/device/host_status.h"

namespace cardwright {
namespace {

using Op = MemoryCard::Op;

TEST(MemoryCard, StoresOnlyWhatIsNotZeroAndRecordsEveryTransfer) {
  MemoryCard card(4096, 128);
  CardIdentity id;
  ASSERT_EQ(card.IdentifyCard(id), 0);
  EXPECT_EQ(id.userSectors, 4096u);
  EXPECT_EQ(id.protectedSectors, 128u);

  std::vector<uint8_t> data(2 * kSectorBytes, 0);
  data[kSectorBytes + 7] = 0x5A;
  ASSERT_EQ(card.WriteSectors(data.data(), 2, 10), 0);
  EXPECT_EQ(card.NonZeroSectors(), 1u);

  std::vector<uint8_t> back(2 * kSectorBytes, 0xEE);
  ASSERT_EQ(card.ReadSectors(back.data(), 2, 10), 0);
  EXPECT_EQ(back, data);
  EXPECT_EQ(card.Transfers(), (std::vector<MemoryCard::Transfer>{
                                  {Op::Identify, 0, 0}, {Op::Write, 10, 2}, {Op::Read, 10, 2}}));
}

TEST(MemoryCard, RefusesTransfersPastTheUserArea) {
  MemoryCard card(100);
  std::vector<uint8_t> data(2 * kSectorBytes, 1);
  EXPECT_EQ(card.WriteSectors(data.data(), 2, 99), kHostOutOfRange);
  EXPECT_EQ(card.ReadSectors(data.data(), 1, 100), kHostOutOfRange);
  EXPECT_EQ(card.NonZeroSectors(), 0u);
}

TEST(MemoryCard, PlannedFaults) {
  std::vector<uint8_t> data(kSectorBytes, 1);

  MemoryCard alternate(100, 0, LibraryVariant::Alternate);
  alternate.Faults().writeProtected = true;
  EXPECT_EQ(alternate.WriteSectors(data.data(), 1, 0), kHostWriteProtectedAlternate);
  MemoryCard primary(100);
  primary.Faults().writeProtected = true;
  EXPECT_EQ(primary.WriteSectors(data.data(), 1, 0), kHostWriteProtected);

  MemoryCard failing(100);
  failing.Faults().failWriteAt = 5;
  EXPECT_EQ(failing.WriteSectors(data.data(), 1, 4), 0);
  EXPECT_EQ(failing.WriteSectors(data.data(), 1, 5), kHostIoError);

  MemoryCard leaving(100);
  leaving.Faults().goneAfterWrites = 1;
  EXPECT_EQ(leaving.CheckCardPresent(), 0);
  EXPECT_EQ(leaving.WriteSectors(data.data(), 1, 0), 0);
  EXPECT_EQ(leaving.CheckCardPresent(), kHostCardGone);
  EXPECT_EQ(leaving.WriteSectors(data.data(), 1, 1), kHostCardGone);
}

}  // namespace
}  // namespace cardwright
