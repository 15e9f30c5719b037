// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/inspect_command.h"

#include <nlohmann/json.hpp>

#include <string>

#include "cardwright/cli/card_inspection.h"
#include "cardwright/cli/card_target.h"
#include "cardwright/cli/layout_command.h"
#include "cardwright/cli/register_report.h"
#include "cardwright/device/host_status.h"
#include "cardwright/format/drive_facts.h"

namespace cardwright::cli {
namespace {

nlohmann::ordered_json FieldValue(const InspectedField& field, const std::string& value) {
  if (field.numeric) return std::stoull(value);
  return value;
}

void PrintJson(const CardInspection& inspection, const DriveFacts& facts, std::FILE* out) {
  nlohmann::ordered_json fields = nlohmann::ordered_json::array();
  for (const InspectedField& field : inspection.fields) {
    fields.push_back({{"area", field.area},
                      {"name", field.name},
                      {"expected", FieldValue(field, field.expected)},
                      {"found", FieldValue(field, field.found)},
                      {"follows", field.follows}});
  }
  const nlohmann::ordered_json object = {
      {"userSectors", inspection.userSectors},
      {"protectedSectors", inspection.protectedSectors},
      {"fsKind", static_cast<unsigned>(inspection.fsKind)},
      {"fileSystem", std::string(KindName(inspection.fsKind))},
      {"sizeAdjusted", inspection.sizeAdjusted},
      {"fittedSectors", inspection.fittedSectors != 0 ? nlohmann::ordered_json(inspection.fittedSectors) : nullptr},
      {"fields", fields},
      {"follows", inspection.status == InspectionStatus::Follows},
      {"registers", RegistersJson(facts.registers, facts.bytes)},
  };
  std::fprintf(out, "%s\n", object.dump(2).c_str());
}

// " (/dev/sdb: Permission denied)" when the system will not open the card for reading, else empty.
std::string ReadRefusal(CardTarget& target) {
  std::string device;
  if (!target.Device().platform.drives.QueryDosDevice(target.Drive(), device)) return {};
  const std::string reason = SystemReason(device, false);
  return reason.empty() ? reason : " (" + reason + ")";
}

void PrintTable(const CardInspection& inspection, std::FILE* out) {
  std::fprintf(out, "Card of %u user sectors and %u protected sectors", inspection.userSectors,
               inspection.protectedSectors);
  if (!inspection.hasLayout) {
    std::fprintf(out, ": no layout exists for this size.\nThe card does not follow the layout rules.\n");
    return;
  }
  std::string how = inspection.sizeAdjusted ? ", size adjusted to whole cylinders" : "";
  if (inspection.fittedSectors != 0) {
    how = ", laid out at the " + std::to_string(inspection.fittedSectors) + " sectors it keeps (format --fit)";
  }
  std::fprintf(out, ": %s layout%s.\n", std::string(KindName(inspection.fsKind)).c_str(), how.c_str());
  std::string area;
  for (const InspectedField& field : inspection.fields) {
    if (field.area != area) {
      area = field.area;
      std::fprintf(out, "%s\n", area.c_str());
    }
    if (field.follows) {
      std::fprintf(out, "  %-28s ok       %s\n", field.name.c_str(), field.found.c_str());
    } else {
      std::fprintf(out, "  %-28s DIFFERS  %s, the rules give %s\n", field.name.c_str(), field.found.c_str(),
                   field.expected.c_str());
    }
  }
  std::fprintf(out, "The card %s the layout rules.\n",
               inspection.status == InspectionStatus::Follows ? "follows" : "does not follow");
}

}  // namespace

int RunInspect(const InspectArguments& args, std::FILE* out, std::FILE* err) {
  CardTarget target;
  std::string error;
  if (!target.Open(args.target, args.cards, error)) {
    std::fprintf(err, "cardwright-cli: %s\n", error.c_str());
    return kExitUnreadable;
  }
  if (!target.LoadLibrary()) {
    std::fprintf(err, "cardwright-cli: the host library is not installed\n");
    return kExitUnreadable;
  }
  CardContext& context = target.Device().context;
  if (!context.OpenCardContext(DriveNumberOf(target.Drive()), kModeCapacityQuery)) {
    std::fprintf(err, "cardwright-cli: cannot read the card in %s%s\n", target.Drive().c_str(),
                 ReadRefusal(target).c_str());
    return kExitUnreadable;
  }
  const CardInspection inspection = InspectCard(context);
  // Opened to read only: the close has nothing to lose.
  static_cast<void>(context.CloseCardContext());
  if (inspection.status == InspectionStatus::Unreadable && inspection.cardStatus == kHostNotSupported) {
    std::fprintf(err,
                 "cardwright-cli: the card in %s is not supported: a card has 512-byte sectors, at most 2^32 "
                 "of them\n",
                 target.Drive().c_str());
    return kExitUnreadable;
  }
  if (inspection.status == InspectionStatus::Unreadable) {
    std::fprintf(err, "cardwright-cli: cannot read the card in %s (status 0x%x)%s\n", target.Drive().c_str(),
                 static_cast<unsigned>(inspection.cardStatus), ReadRefusal(target).c_str());
    return kExitUnreadable;
  }
  const DriveFacts facts = ReadFactsOfDrive(target.Device().platform.drives, target.Drive());
  if (args.json) {
    PrintJson(inspection, facts, out);
  } else {
    PrintTable(inspection, out);
    const std::string registers = RegistersText(facts.registers, facts.bytes);
    if (!registers.empty()) std::fprintf(out, "%s\n", registers.c_str());
  }
  return inspection.status == InspectionStatus::Follows ? kExitOk : kExitRefused;
}

}  // namespace cardwright::cli
