// SPDX-License-Identifier: GPL-3.0-or-later
// The whole format engine on a card of any size and content: the verify pass, the write pass and the
// OEM parameters taken over before them. Every write must lie inside the volume, come as whole
// chunks in ascending order, and a card the engine formatted must follow its own layout.
#include <string>

#include "cardwright/cli/card_inspection.h"
#include "cardwright/engine/oem_parameters.h"
#include "cardwright/engine/volume_driver.h"
#include "cardwright/fuzz/card_image.h"
#include "cardwright/fuzz/fuzz_input.h"
#include "cardwright/platform/clock.h"

using namespace cardwright;
using cardwright::fuzz::Require;

namespace {

constexpr uint8_t kAdjustOption = 0x01;
constexpr int kLabelShift = 1;
constexpr uint8_t kLabelMask = 0x03;
// An empty label, a plain one, one that only exFAT takes, and one too long for either.
const char16_t* const kLabels[] = {u"", u"PHOTOS", u"D\u00e9mo+1", u"TWELVE CHARS OVER"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::CardImage image = fuzz::LoadCardImage(data, size);
  MemoryCard& card = *image.card;
  const bool adjust = (image.options & kAdjustOption) != 0;
  std::u16string label = kLabels[(image.options >> kLabelShift) & kLabelMask];

  RunFlags flags;
  const FixedClock clock(1'765'000'000, LocalDateTime{2026, 12, 15, 9, 30, 42});
  EngineState state;
  EngineRun run{card, flags, nullptr, clock, state};
  ReadExistingOemParameters(card, state.oemParameters);
  const PlannedVolume plan = PlanVolume(card, adjust, nullptr);
  card.ClearTransfers();

  const EngineResult result = FormatCard(run, label, adjust);

  uint64_t nextChunk = 0;
  for (const MemoryCard::Transfer& transfer : card.Transfers()) {
    if (transfer.op != MemoryCard::Op::Write) continue;
    Require(plan.status == 0, "a card without a layout is not written");
    Require(transfer.firstSector % kChunkSectors == 0, "every write starts a chunk");
    Require(transfer.count >= 1 && transfer.count <= kChunkSectors, "every write is one chunk or its cut end");
    Require(uint64_t{transfer.firstSector} + transfer.count <= plan.n, "every write lies inside the volume");
    Require(transfer.firstSector >= nextChunk, "the chunks ascend");
    nextChunk = uint64_t{transfer.firstSector} + kChunkSectors;
  }
  if (result == EngineResult::Ok || result == EngineResult::TableReplaced) {
    Require(plan.status == 0, "only a card with a layout is formatted");
    Require(cli::InspectCard(card).status == cli::InspectionStatus::Follows,
            "a card the engine formatted follows its own layout");
  }
  return 0;
}
