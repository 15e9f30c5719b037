// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/card_capacity.h"

#include <gtest/gtest.h>

#include "cardwright/device/tests/device_harness.h"
#include "cardwright/device/tests/host_test_support.h"
#include "cardwright/platform/tests/card_images.h"

namespace cardwright {
namespace {

struct Entry {
  uint32_t start;
  uint32_t size;
};

// Sector 0 with the four partition entries given, and the boot signature unless told otherwise.
std::array<uint8_t, kSectorBytes> TableSector(const std::array<Entry, 4>& entries, bool signature = true) {
  std::array<uint8_t, kSectorBytes> sector{};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    PutLe32(&sector[446 + 16 * i + 8], entries[i].start);
    PutLe32(&sector[446 + 16 * i + 12], entries[i].size);
  }
  if (signature) {
    sector[510] = 0x55;
    sector[511] = 0xAA;
  }
  return sector;
}

constexpr uint32_t kUser = 7'744'512;
constexpr uint32_t kAll = 0xFFFFFFFF;

TEST(CapacityFromPartitionTable, TakesASoundFirstEntrysSize) {
  struct Case {
    const char* name;
    std::array<Entry, 4> entries;
    uint32_t sectors;
  };
  const Case cases[] = {
      {"one partition", {{{8192, 7'736'320}}}, 7'736'320},
      {"larger than the card", {{{8192, 20'000'000}}}, 20'000'000},
      {"empty first entry", {{{0, 0}, {8192, 1000}}}, kUser},
      {"erased first entry", {{{kAll, kAll}}}, kUser},
      {"ends at 2^32", {{{kAll, 1}}}, 1},
      {"ends beyond 2^32", {{{kAll, 2}}}, kUser},
      {"start only", {{{8192, 0}}}, 0},
      {"second overlaps the first", {{{8192, 1000}, {9000, 1000}}}, kUser},
      {"second starts where the first ends", {{{8192, 1000}, {9192, 1000}}}, 1000},
      {"second without size inside the first", {{{8192, 1000}, {8500, 0}}}, 1000},
      {"third and fourth overlap", {{{8192, 1000}, {0, 0}, {20000, 100}, {20050, 100}}}, kUser},
      {"sizeless fourth inside the third", {{{8192, 1000}, {0, 0}, {20000, 100}, {20050, 0}}}, kUser},
      {"others apart", {{{8192, 1000}, {0, 0}, {20000, 100}, {20100, 100}}}, 1000},
  };
  for (const Case& c : cases) EXPECT_EQ(CapacityFromPartitionTable(TableSector(c.entries), kUser), c.sectors) << c.name;
  EXPECT_EQ(CapacityFromPartitionTable(TableSector({{{8192, 1000}}}, false), kUser), kUser);
}

// Only the Alternate library reads the partition table, and the capacity query reaches it when the
// Primary one refuses to open the card: a Primary test build that refuses DDInit beside the shipping
// Alternate build.
class CapacityOverLibrariesTest : public ::testing::Test {
 protected:
  static std::filesystem::path RefusingPrimaryFolder(const testing::ScratchDir& scratch) {
    return testing::LibraryFolder(scratch, "refusing-primary",
                                  {{kPrimaryLibraryFile, testing::TestLibrary("faultplan", kPrimaryLibraryFile)},
                                   {kAlternateLibraryFile, testing::ShippingLibrary(kAlternateLibraryFile)}});
  }
  testing::FaultPlan plan_{"init=0x613"};
  testing::ScratchDir scratch_;
};

TEST_F(CapacityOverLibrariesTest, TheAlternateLibraryTakesTheFirstPartitionOfASoundTable) {
  testing::DeviceHarness device(RefusingPrimaryFolder(scratch_));
  ASSERT_EQ(device.state.selector.LoadPrimaryVariant(), 2);
  struct Case {
    const char* name;
    std::array<Entry, 4> entries;
    uint32_t sectors;
  };
  constexpr uint32_t kImageSectors = 131'072;
  const Case cases[] = {
      {"sound", {{{2048, 100'000}}}, 100'000},
      {"overlapping", {{{2048, 100'000}, {4096, 10}}}, kImageSectors},
      {"beyond 2^32", {{{kAll, 2}}}, kImageSectors},
  };
  for (const Case& c : cases) {
    const std::filesystem::path image = device.Image(std::string(c.name) + ".img", kImageSectors * kSectorBytes);
    const auto sector = TableSector(c.entries);
    testing::WriteFileBytes(image, 0, std::vector<uint8_t>(sector.begin(), sector.end()));
    CardCapacity capacity;
    ASSERT_TRUE(QueryCardCapacity(device.state, device.AddCard(image), capacity)) << c.name;
    EXPECT_EQ(capacity.sectors, c.sectors) << c.name;
    EXPECT_EQ(capacity.sectorBytes, kSectorBytes);
    EXPECT_EQ(device.state.selector.Variant(), LibraryVariant::Primary) << "switched back";
  }
}

TEST(CardCapacity, ThePrimaryLibraryGivesTheUserAreaWhateverTheTableSays) {
  testing::DeviceHarness device;
  ASSERT_EQ(device.state.selector.LoadPrimaryVariant(), 2);
  const std::filesystem::path image = device.Image("card.img", 131'072 * kSectorBytes);
  const auto sector = TableSector({{{2048, 100'000}}});
  testing::WriteFileBytes(image, 0, std::vector<uint8_t>(sector.begin(), sector.end()));
  const std::string root = device.AddCard(image);
  EXPECT_EQ(PrepareSizeQuery(device.state, root), kSizeQueryReady);
  CardCapacity capacity;
  ASSERT_TRUE(QueryCardCapacity(device.state, root, capacity));
  EXPECT_EQ(capacity.sectors, 131'072u);
  EXPECT_EQ(device.state.selector.Variant(), LibraryVariant::Primary);

  EXPECT_FALSE(QueryCardCapacity(device.state, "Q:\\", capacity));  // no such drive on either library
  EXPECT_EQ(device.state.selector.Variant(), LibraryVariant::Primary);
  device.state.selector.UnloadVariant();
  EXPECT_EQ(PrepareSizeQuery(device.state, root), kSizeQueryNoLibrary);
  EXPECT_FALSE(QueryCardCapacity(device.state, root, capacity));
}

}  // namespace
}  // namespace cardwright
