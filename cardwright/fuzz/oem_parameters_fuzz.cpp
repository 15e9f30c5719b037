// SPDX-License-Identifier: GPL-3.0-or-later
// The OEM parameter records taken over from the exFAT volume a card holds.
#include <algorithm>
#include <iterator>

#include "cardwright/engine/oem_parameters.h"
#include "cardwright/fuzz/card_image.h"
#include "cardwright/fuzz/fuzz_input.h"

using namespace cardwright;
using cardwright::fuzz::Require;

namespace {

bool GuidAll(const OemParameterRecord& record, uint8_t value) {
  return std::all_of(std::begin(record.guid), std::end(record.guid), [value](uint8_t b) { return b == value; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::CardImage image = fuzz::LoadCardImage(data, size);
  OemParameterList list;
  list.Append(DefaultFlashParameters());  // left from an earlier format: the read must empty the list

  const int found = ReadExistingOemParameters(*image.card, list);

  for (const MemoryCard::Transfer& transfer : image.card->Transfers()) {
    Require(transfer.op != MemoryCard::Op::Write, "reading the parameters writes nothing");
  }
  Require(found == 0 || found == 1, "the answer is 0 or 1");
  if (found == 0) {
    Require(list.Size() == 0, "no exFAT volume leaves the list empty");
    return 0;
  }
  std::size_t flashRecords = 0;
  for (std::size_t i = 0; i < list.Size(); ++i) {
    // Both are what an unused slot holds: zeros after a format, ones after an erase.
    Require(!GuidAll(list[i], 0x00) && !GuidAll(list[i], 0xFF), "an empty slot is never taken over");
    if (IsFlashParameters(list[i])) ++flashRecords;
  }
  Require(flashRecords <= 1, "at most one flash parameters record");
  Require(flashRecords == 1 || list.Size() == kOemParameterSlots,
          "the flash parameters record is there whenever a slot is free for it");
  return 0;
}
