// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/list_command.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "cardwright/cli/register_report.h"
#include "cardwright/device/drive_list.h"
#include "cardwright/format/drive_facts.h"
#include "cardwright/platform/linux_platform.h"
#include "cardwright/resources/string_table.h"

namespace cardwright::cli {
namespace {

// Turns the drive list into text lines or one JSON array, one item per drive. RunList first maps
// the cards named on the command line, then refreshes the drive map and loads the library, and
// only after that asks for the list; a failure in any of these three steps ends the command with a
// message and a status. The helpers above it reduce a card view to a size and a class, which both
// output forms share.
std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string SizeOf(const CardSizeView& card) {
  const std::string value = card.sizeValue.messageId != 0 ? LoadString(card.sizeValue.messageId) : card.sizeValue.text;
  // The inner trims drop padding and the outer one drops the joining space when one part is empty:
  // " 3.69 " and "GB" give "3.69 GB", "3.69" with no unit gives "3.69", and two empty parts give
  // "-".
  const std::string size = Trimmed(Trimmed(value) + " " + Trimmed(card.sizeUnit));
  return size.empty() ? "-" : size;
}

std::string ClassOf(const CardSizeView& card) {
  switch (card.picture) {
    case CardPicture::Sd:
      return "SD";
    case CardPicture::Sdhc:
      return "SDHC";
    case CardPicture::Sdxc:
      return "SDXC";
    case CardPicture::NotSupported:
    case CardPicture::NoDrive:
      break;
  }
  // Both pictures without a class land here, so the instruction text is what tells a
  // write-protected card from an unsupported one.
  return card.instructionTextId == kMessageWriteProtected ? "write-protected" : "not supported";
}

int Fail(std::FILE* err, int status, const std::string& message) {
  std::fprintf(err, "cardwright-cli: %s\n", message.c_str());
  return status;
}

}  // namespace

nlohmann::json DriveJson(const std::string& entry, const DriveFacts& facts, const CardSizeView& card) {
  return {
      {"letter", entry},
      {"device", facts.path},
      {"model", facts.model.empty() ? nlohmann::json(nullptr) : nlohmann::json(facts.model)},
      {"sizeBytes", facts.bytes},
      {"size", SizeOf(card)},
      {"class", ClassOf(card)},
      {"registers", RegistersJson(facts.registers, facts.bytes)},
  };
}

std::string DriveLine(const std::string& entry, const std::string& device, const CardSizeView& card) {
  return entry + "  " + device + "  " + SizeOf(card) + "  " + ClassOf(card);
}

int RunList(const ListArguments& args, std::FILE* out, std::FILE* err) {
  platform::LinuxPlatform host;
  std::string error;
  for (const std::string& card : args.cards) {
    char letter = 0;
    if (!host.Map().AddCard(card, letter, error)) return Fail(err, kExitUsage, error);
  }
  if (!host.Map().RefreshForList(error)) return Fail(err, kExitRefused, error);
  DeviceState state(host.Roles(), false);
  if (state.selector.LoadPrimaryVariant() != kPrimaryLoaded) {
    return Fail(err, kExitRefused, LoadString(text::kLibraryMissing));
  }

  FormatOptions options;
  const DriveListView list = RefreshDriveList(state, "", options);
  nlohmann::json drives = nlohmann::json::array();
  // With --json an empty list goes on to the end instead and prints an empty array, so a parser
  // still gets valid JSON.
  if (list.entries.empty() && !args.json) {
    std::fprintf(out, "No removable drive with a card was found.\n");
    return kExitOk;
  }
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    const std::string& entry = list.entries[i];
    // The list shows the first drive's card already; the others are shown as the dialog would on selection.
    const CardSizeView card = i == 0 ? list.card : ShowCardSize(state, entry + "\\", options);
    std::string device;
    host.Roles().drives.QueryDosDevice(entry, device);
    // The facts are read for JSON alone; the text line needs no more than the device path and the
    // card view.
    if (args.json) {
      drives.push_back(DriveJson(entry, ReadDriveFacts(host.Map().Devices(), device), card));
    } else {
      std::fprintf(out, "%s\n", DriveLine(entry, device, card).c_str());
    }
  }
  // Printed once after the loop, so the output is a single document indented by two spaces.
  if (args.json) std::fprintf(out, "%s\n", drives.dump(2).c_str());
  return kExitOk;
}

}  // namespace cardwright::cli
