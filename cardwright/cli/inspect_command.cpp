#include "cardwright/cli/inspect_command.h"

#include <string>

#include "cardwright/cli/card_inspection.h"
#include "cardwright/cli/card_target.h"
#include "cardwright/cli/layout_command.h"
#include "cardwright/device/host_status.h"

namespace cardwright::cli {
namespace {

std::string JsonText(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

void PrintJson(const CardInspection& inspection, std::FILE* out) {
  std::fprintf(out, "{\n  \"userSectors\": %u,\n  \"protectedSectors\": %u,\n  \"fsKind\": %u,\n",
               inspection.userSectors, inspection.protectedSectors, static_cast<unsigned>(inspection.fsKind));
  std::fprintf(out, "  \"sizeAdjusted\": %s,\n  \"fields\": [", inspection.sizeAdjusted ? "true" : "false");
  for (std::size_t i = 0; i < inspection.fields.size(); ++i) {
    const InspectedField& field = inspection.fields[i];
    std::fprintf(out, "%s\n    {\"area\": %s, \"name\": %s, \"expected\": %s, \"found\": %s, \"follows\": %s}",
                 i == 0 ? "" : ",", JsonText(field.area).c_str(), JsonText(field.name).c_str(),
                 JsonText(field.expected).c_str(), JsonText(field.found).c_str(), field.follows ? "true" : "false");
  }
  std::fprintf(out, "\n  ],\n  \"follows\": %s\n}\n",
               inspection.status == InspectionStatus::Follows ? "true" : "false");
}

void PrintTable(const CardInspection& inspection, std::FILE* out) {
  std::fprintf(out, "Card of %u user sectors and %u protected sectors", inspection.userSectors,
               inspection.protectedSectors);
  if (!inspection.hasLayout) {
    std::fprintf(out, ": no layout exists for this size.\nThe card does not follow the layout rules.\n");
    return;
  }
  std::fprintf(out, ": %s layout%s.\n", std::string(KindName(inspection.fsKind)).c_str(),
               inspection.sizeAdjusted ? ", size adjusted to whole cylinders" : "");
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
  if (!context.OpenCardContext(DriveNumberOf(target.Drive()), 0)) {
    std::fprintf(err, "cardwright-cli: cannot read the card in %s\n", target.Drive().c_str());
    return kExitUnreadable;
  }
  const CardInspection inspection = InspectCard(context);
  context.CloseCardContext();
  if (inspection.status == InspectionStatus::Unreadable && inspection.cardStatus == kHostNotSupported) {
    std::fprintf(err,
                 "cardwright-cli: the card in %s is not supported: a card has 512-byte sectors, at most 2^32 "
                 "of them\n",
                 target.Drive().c_str());
    return kExitUnreadable;
  }
  if (inspection.status == InspectionStatus::Unreadable) {
    std::fprintf(err, "cardwright-cli: cannot read the card in %s (status 0x%x)\n", target.Drive().c_str(),
                 static_cast<unsigned>(inspection.cardStatus));
    return kExitUnreadable;
  }
  if (args.json) {
    PrintJson(inspection, out);
  } else {
    PrintTable(inspection, out);
  }
  return inspection.status == InspectionStatus::Follows ? kExitOk : kExitRefused;
}

}  // namespace cardwright::cli
