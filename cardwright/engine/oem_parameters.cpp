// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/engine/oem_parameters.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#include "cardwright/engine/partition_table.h"

namespace cardwright {
namespace {

// {0A0C7E46-3399-4021-90C8-FA6D389C4BA2} as stored on disk.
constexpr uint8_t kFlashParametersGuid[16] = {0x46, 0x7E, 0x0C, 0x0A, 0x99, 0x33, 0x21, 0x40,
                                              0x90, 0xC8, 0xFA, 0x6D, 0x38, 0x9C, 0x4B, 0xA2};
constexpr uint8_t kExFatPartitionType = 0x07;

bool AllZero(const uint8_t* bytes, std::size_t count) {
  return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0; });
}

// An unused slot: zeros, or the 0xFF bytes that other formatters and erased flash leave.
bool EmptySlot(const OemParameterRecord& slot) {
  return AllZero(slot.guid, sizeof slot.guid) ||
         std::all_of(std::begin(slot.guid), std::end(slot.guid), [](uint8_t b) { return b == 0xFF; });
}

}  // namespace

void OemParameterList::Append(const OemParameterRecord& record) {
  if (size_ < records_.size()) records_[size_++] = record;
}

bool OemParameterList::HasFlashParameters() const {
  return std::any_of(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(size_), IsFlashParameters);
}

bool IsFlashParameters(const OemParameterRecord& record) {
  return std::equal(std::begin(record.guid), std::end(record.guid), kFlashParametersGuid);
}

OemParameterRecord DefaultFlashParameters() {
  OemParameterRecord record{};
  std::memcpy(record.guid, kFlashParametersGuid, sizeof record.guid);
  return record;
}

int ReadExistingOemParameters(SectorDevice& card, OemParameterList& list) {
  list.Clear();

  const std::optional<PartitionEntry> entry = ReadFirstPartitionEntry(card);
  if (!entry || entry->type != kExFatPartitionType ||
      entry->firstLba.Get() > std::numeric_limits<uint32_t>::max() - kOemParametersSector) {
    return 0;
  }
  const uint32_t start = entry->firstLba.Get();

  ExFatBootSector boot;
  if (card.ReadSectors(reinterpret_cast<uint8_t*>(&boot), 1, start) != 0) return 0;
  if (!std::equal(std::begin(boot.fileSystemName), std::end(boot.fileSystemName), kExFatFileSystemName) ||
      !AllZero(boot.mustBeZero, sizeof boot.mustBeZero) || boot.fileSystemRevision.Get() != kExFatRevision) {
    return 0;
  }

  OemParametersSector parameters;
  if (card.ReadSectors(reinterpret_cast<uint8_t*>(&parameters), 1, start + kOemParametersSector) != 0) return 0;
  bool flashFound = false;
  for (const OemParameterRecord& slot : parameters.slots) {
    if (EmptySlot(slot)) continue;
    if (IsFlashParameters(slot)) {
      if (flashFound) continue;  // only the first one counts
      flashFound = true;
    }
    list.Append(slot);
  }
  if (!flashFound) list.Append(DefaultFlashParameters());
  return 1;
}

}  // namespace cardwright
