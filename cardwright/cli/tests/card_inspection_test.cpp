// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/card_inspection.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "cardwright/device/memory_card.h"
#include "cardwright/engine/volume_driver.h"
#include "cardwright/platform/clock.h"

namespace cardwright::cli {
namespace {

// Formats cards held in memory with the formatting engine, inspects them and checks the verdict
// and the fields behind it. Format runs the engine without a progress sink, and Field looks up one
// finding by name. A card can follow its layout, differ from it or be unreadable, and the tests
// bring about each of the three.
void Format(MemoryCard& card, bool adjust) {
  RunFlags flags;
  EngineState engine;
  const FixedClock clock(1'765'000'000, LocalDateTime{2026, 12, 15, 9, 30, 42});
  EngineRun run{card, flags, nullptr, clock, engine};
  std::u16string label = u"ANY LABEL";
  ASSERT_EQ(FormatCard(run, label, adjust), EngineResult::TableReplaced);
}

const InspectedField* Field(const CardInspection& inspection, const std::string& name) {
  const auto it = std::find_if(inspection.fields.begin(), inspection.fields.end(),
                               [&](const InspectedField& field) { return field.name == name; });
  // The pointer leads into the inspection's own list, so it is good only as long as that
  // inspection lives.
  return it == inspection.fields.end() ? nullptr : &*it;
}

TEST(InspectCard, AFormattedCardFollowsItsLayoutWithOrWithoutSizeAdjustment) {
  for (const uint32_t sectors : {131'072u, 3'862'528u, 62'333'952u, 124'735'488u}) {
    for (const bool adjust : {false, true}) {
      // Doubling leaves the lowest bit free for the switch, so each pair has its own number in a
      // failure message: 131,072 gives 262,144 without adjustment and 262,145 with it.
      SCOPED_TRACE(sectors * 2 + adjust);
      MemoryCard card(sectors);
      Format(card, adjust);
      const CardInspection inspection = InspectCard(card);
      EXPECT_EQ(inspection.status, InspectionStatus::Follows);
      EXPECT_TRUE(inspection.hasLayout);
      EXPECT_GT(inspection.fields.size(), 10u);
      // Only a card whose size is not whole cylinders tells the two apart.
      if (sectors == 3'862'528u) {
        EXPECT_EQ(inspection.sizeAdjusted, adjust);
      }
    }
  }
}

TEST(InspectCard, NamesTheFieldThatDiffers) {
  MemoryCard card(62'333'952);
  Format(card, false);
  auto boot = card.Sector(8192);
  boot[13] = 16;  // sectors per cluster: FAT32 of 32 GB takes 64
  // The change was made to the copy in boot, so it has to be written back before the inspection.
  card.SetSector(8192, boot.data());
  const CardInspection inspection = InspectCard(card);
  EXPECT_EQ(inspection.status, InspectionStatus::Differs);
  const InspectedField* field = Field(inspection, "sectorsPerCluster");
  ASSERT_NE(field, nullptr);
  EXPECT_FALSE(field->follows);
  EXPECT_EQ(field->expected, "64");
  EXPECT_EQ(field->found, "16");
  // Exactly one finding may differ: a single wrong byte must not make other fields look wrong.
  EXPECT_EQ(std::count_if(inspection.fields.begin(), inspection.fields.end(),
                          [](const InspectedField& f) { return !f.follows; }),
            1);
}

TEST(InspectCard, BlankRefusedAndUnreadableCards) {
  MemoryCard blank(131'072);
  // An empty card can be read without trouble, so it differs and is not unreadable.
  EXPECT_EQ(InspectCard(blank).status, InspectionStatus::Differs);
  MemoryCard refused(4'194'304);  // a size that gets no layout
  const CardInspection none = InspectCard(refused);
  EXPECT_EQ(none.status, InspectionStatus::Differs);
  EXPECT_FALSE(none.hasLayout);
  MemoryCard unreadable(131'072);
  unreadable.Faults().failReads = true;
  const CardInspection failed = InspectCard(unreadable);
  EXPECT_EQ(failed.status, InspectionStatus::Unreadable);
  // The status that the card gave goes along with the verdict.
  EXPECT_NE(failed.cardStatus, 0);
}

}  // namespace
}  // namespace cardwright::cli
