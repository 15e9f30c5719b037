// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/layout_command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

namespace cardwright::cli {
namespace {

using Fields = std::map<std::string, uint64_t>;

// Reads the flat one-key-per-line object the command prints.
Fields ParseJson(const std::string& text) {
  Fields fields;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t open = line.find('"');
    const std::size_t close = line.find("\": ");
    if (open == std::string::npos || close == std::string::npos) continue;
    fields[line.substr(open + 1, close - open - 1)] = std::stoull(line.substr(close + 3));
  }
  return fields;
}

struct LayoutCase {
  uint32_t user;
  uint32_t protectedSectors;
  bool adjust;
  Fields expected;
};

TEST(LayoutCommand, JsonCarriesTheLayoutOfEachFileSystem) {
  const LayoutCase cases[] = {
      {8'192, 0, false,
       {{"fsKind", 1}, {"partitionStart", 27}, {"reservedSectors", 1}, {"fatSectors", 2}, {"systemSectors", 37},
        {"maxCluster", 509}, {"sectorsPerCluster", 16}, {"boundaryUnit", 16}, {"heads", 2}, {"sectorsPerTrack", 32},
        {"formattedSectors", 8'192}, {"result", 0}}},
      {1'984'000, 0, true,
       {{"fsKind", 2}, {"partitionStart", 249}, {"fatSectors", 243}, {"systemSectors", 519}, {"maxCluster", 61'969},
        {"heads", 32}, {"sectorsPerTrack", 63}, {"formattedSectors", 1'983'744}, {"result", 0}}},
      {62'333'952, 0, false,
       {{"fsKind", 4}, {"partitionStart", 8'192}, {"reservedSectors", 1'170}, {"fatSectors", 7'607},
        {"systemSectors", 16'384}, {"maxCluster", 973'585}, {"sectorsPerCluster", 64}, {"boundaryUnit", 8'192},
        {"heads", 255}, {"sectorsPerTrack", 63}, {"formattedSectors", 62'333'952}, {"result", 0}}},
      {67'108'864, 0, false,
       {{"fsKind", 8}, {"partitionStart", 8'192}, {"reservedSectors", 8'192}, {"fatSectors", 8'192},
        {"systemSectors", 24'576}, {"maxCluster", 1'048'065}, {"bitmapCluster", 2}, {"bitmapBytes", 131'008},
        {"upcaseCluster", 6}, {"rootCluster", 7}, {"result", 0}}},
      {67'108'864, 100'000, false,
       {{"fsKind", 8}, {"sectorsPerCluster", 256}, {"boundaryUnit", 32'768}, {"reservedSectors", 16'384},
        {"maxCluster", 261'889}, {"upcaseCluster", 3}, {"rootCluster", 4}, {"formattedSectors", 67'108'864}}},
      {4'294'967'295u, 0, false,
       {{"fsKind", 8}, {"partitionStart", 131'072}, {"sectorsPerCluster", 1'024}, {"maxCluster", 4'194'048},
        {"formattedSectors", 4'294'967'295u}, {"result", 0}}},
  };
  for (const LayoutCase& c : cases) {
    std::ostringstream out;
    const LayoutArguments args{c.user, c.protectedSectors, c.adjust, true};
    EXPECT_EQ(RunLayout(args, out), kExitOk) << c.user;
    const Fields fields = ParseJson(out.str());
    for (const auto& [key, value] : c.expected) {
      ASSERT_TRUE(fields.contains(key)) << c.user << " " << key;
      EXPECT_EQ(fields.at(key), value) << c.user << " " << key;
    }
  }
}

TEST(LayoutCommand, ExFatKeysOnlyForExFat) {
  std::ostringstream fat;
  RunLayout({62'333'952, 0, false, true}, fat);
  EXPECT_EQ(fat.str().find("bitmapCluster"), std::string::npos);
  EXPECT_EQ(ParseJson(fat.str()).size(), 12u);
  std::ostringstream exfat;
  RunLayout({67'108'864, 0, false, true}, exfat);
  EXPECT_EQ(ParseJson(exfat.str()).size(), 16u);
}

TEST(LayoutCommand, RefusedSizesExitOneWithResultOne) {
  for (const uint32_t user : {0u, 1u, 4'153'345u, 4'194'304u, 4'211'711u}) {
    std::ostringstream json;
    EXPECT_EQ(RunLayout({user, 0, false, true}, json), kExitRefused) << user;
    EXPECT_EQ(json.str(), "{\n  \"result\": 1\n}\n");
    std::ostringstream table;
    EXPECT_EQ(RunLayout({user, 0, false, false}, table), kExitRefused);
    EXPECT_EQ(table.str().rfind("No layout", 0), 0u) << table.str();
  }
}

TEST(LayoutCommand, TableNamesTheFileSystem) {
  std::ostringstream out;
  EXPECT_EQ(RunLayout({3'862'528, 0, false, false}, out), kExitOk);
  EXPECT_EQ(out.str().rfind("FAT16 layout for a card of 3862528 user sectors:\n", 0), 0u) << out.str();
  EXPECT_NE(out.str().find("  partitionStart      135\n"), std::string::npos);
}

}  // namespace
}  // namespace cardwright::cli
