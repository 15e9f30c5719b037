// SPDX-License-Identifier: GPL-3.0-or-later
// inspect's comparison of a card with the layout its capacity gets: it reads only, and its verdict
// agrees with the fields it lists.
#include <algorithm>

#include "cardwright/cli/card_inspection.h"
#include "cardwright/fuzz/card_image.h"
#include "cardwright/fuzz/fuzz_input.h"

using namespace cardwright;
using cardwright::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::CardImage image = fuzz::LoadCardImage(data, size);
  const cli::CardInspection inspection = cli::InspectCard(*image.card);

  for (const MemoryCard::Transfer& transfer : image.card->Transfers()) {
    Require(transfer.op != MemoryCard::Op::Write, "inspect writes nothing");
  }
  const bool allFollow = std::all_of(inspection.fields.begin(), inspection.fields.end(),
                                     [](const cli::InspectedField& field) { return field.follows; });
  switch (inspection.status) {
    case cli::InspectionStatus::Follows:
      Require(inspection.hasLayout && !inspection.fields.empty() && allFollow, "a card that follows has every field");
      break;
    case cli::InspectionStatus::Differs:
      Require(!inspection.hasLayout || !allFollow, "a card that differs names a field, or has no layout");
      break;
    case cli::InspectionStatus::Unreadable:
      Require(inspection.cardStatus != 0, "an unreadable card gives the card's status");
      break;
  }
  return 0;
}
