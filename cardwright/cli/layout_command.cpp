// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/layout_command.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "cardwright/device/memory_card.h"
#include "cardwright/engine/card_geometry.h"
#include "cardwright/engine/volume_driver.h"
#include "cardwright/engine/volume_layout.h"
#include "cardwright/format/result_report.h"

namespace cardwright::cli {
namespace {

using Field = std::pair<std::string_view, uint64_t>;

// The layout's fields in the order scripts read them; the names are the layout record's own.
std::vector<Field> LayoutFields(const VolumeLayout& layout) {
  std::vector<Field> fields = {
      {"fsKind", static_cast<uint32_t>(layout.fsKind)},
      {"partitionStart", layout.partitionStart},
      {"reservedSectors", layout.reservedSectors},
      {"fatSectors", layout.fatSectors},
      {"systemSectors", layout.systemSectors},
      {"maxCluster", layout.maxCluster},
      {"sectorsPerCluster", layout.sectorsPerCluster},
      {"boundaryUnit", layout.boundaryUnit},
      {"heads", layout.heads},
      {"sectorsPerTrack", layout.sectorsPerTrack},
  };
  if (layout.fsKind == FileSystemKind::ExFat) {
    fields.insert(fields.end(), {
                                    {"bitmapCluster", layout.bitmapCluster},
                                    {"bitmapBytes", layout.bitmapBytes},
                                    {"upcaseCluster", layout.upcaseCluster},
                                    {"rootCluster", layout.rootCluster},
                                });
  }
  return fields;
}

void PrintJson(std::ostream& out, const std::vector<Field>& fields) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [name, value] : fields) object[std::string(name)] = value;
  out << object.dump(2) << '\n';
}

void PrintTable(std::ostream& out, const std::vector<Field>& fields) {
  for (const auto& [name, value] : fields) {
    out << "  " << name << std::string(20 - name.size(), ' ') << value << '\n';
  }
}

}  // namespace

std::string_view KindName(FileSystemKind kind) {
  switch (kind) {
    case FileSystemKind::Fat12:
      return "FAT12";
    case FileSystemKind::Fat16:
      return "FAT16";
    case FileSystemKind::Fat32:
      return "FAT32";
    case FileSystemKind::ExFat:
      return "exFAT";
    case FileSystemKind::None:
      break;
  }
  return "none";
}

std::string RefusedSizeReason(uint32_t userSectors, bool adjust) {
  if (userSectors >= kRefusedBandFirst && userSectors <= kRefusedBandLast) {
    return "the layout rules give no layout to cards of " + GroupedDigits(kRefusedBandFirst) + " to " +
           GroupedDigits(kRefusedBandLast) + " user sectors, between the largest SD layout and the smallest SDHC one";
  }
  if (userSectors == 0) return "the card has no user sectors";
  if (adjust) return "adjusted to whole cylinders, too few sectors are left for a file system";
  return "no file system of the layout rules fits in so few sectors";
}

std::optional<std::string> SizeRefusal(uint64_t userSectors, bool adjust) {
  if (userSectors > UINT32_MAX) return std::nullopt;
  MemoryCard card(static_cast<uint32_t>(userSectors), 0);
  if (PlanVolume(card, adjust, nullptr).status == 0) return std::nullopt;
  return RefusedSizeReason(static_cast<uint32_t>(userSectors), adjust);
}

int RunLayout(const LayoutArguments& args, std::ostream& out) {
  MemoryCard card(args.userSectors, args.protectedSectors);
  PlannedVolume plan = PlanVolume(card, args.adjust, nullptr);
  if (plan.status != 0) {
    if (args.json) {
      PrintJson(out, {{"result", 1}});
    } else {
      out << "No layout: a card of " << args.userSectors << " user sectors and " << args.protectedSectors
          << " protected sectors is refused: " << RefusedSizeReason(args.userSectors, args.adjust) << ".\n";
    }
    return kExitRefused;
  }

  VolumeLayout& layout = plan.layout;
  FillChunkNumbers(layout);
  if (layout.fsKind == FileSystemKind::ExFat) PlaceExFatSystemObjects(layout);

  std::vector<Field> fields = LayoutFields(layout);
  fields.emplace_back("formattedSectors", plan.n);
  fields.emplace_back("result", 0);
  if (args.json) {
    PrintJson(out, fields);
  } else {
    out << KindName(layout.fsKind) << " layout for a card of " << args.userSectors << " user sectors"
        << (args.adjust ? ", size adjusted" : "") << ":\n";
    fields.pop_back();
    PrintTable(out, fields);
  }
  return kExitOk;
}

}  // namespace cardwright::cli
