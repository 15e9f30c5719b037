// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/check_command.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cinttypes>
#include <string>

#include "cardwright/cli/card_target.h"
#include "cardwright/cli/drive_facts.h"
#include "cardwright/cli/interrupts.h"
#include "cardwright/cli/terminal_progress.h"
#include "cardwright/device/drive_list.h"
#include "cardwright/format/capacity_report.h"
#include "cardwright/format/format_drive.h"
#include "cardwright/format/written_state.h"
#include "cardwright/resources/program_resources.h"

namespace cardwright::cli {
namespace {

// The question names the card as the format's does: letter, device, model, size and mounts.
bool Confirmed(const CheckArguments& args, const std::string& named, std::FILE* in, std::FILE* out, std::FILE* err) {
  if (args.yes) return true;
  if (::isatty(::fileno(in)) == 0) {
    std::fprintf(err, "cardwright-cli: not asking for confirmation without a terminal; pass --yes to check\n");
    return false;
  }
  std::FILE* questions = args.json ? err : out;
  std::fprintf(questions, "%s\n", named.c_str());
  return AskYesNo("The capacity check writes test data over this card: everything on it will be lost. Check it?",
                  in, questions);
}

// The verdict and what the check wrote and read, as one object.
std::string JsonVerdict(const CapacityCheckResult& result) {
  const CapacityVerdict& v = result.verdict;
  nlohmann::ordered_json unreadable = nlohmann::ordered_json::array();
  for (const auto& run : v.unreadable) unreadable.push_back({{"first", run.first}, {"count", run.count}});
  const CheckFigures& f = result.figures;
  const nlohmann::ordered_json object = {
      {"verdict", CapacityVerdictName(v.kind)},
      {"cardSectors", v.cardSectors},
      {"usableSectors", v.usableSectors},
      {"usableBytes", uint64_t{v.usableSectors} * kSectorBytes},
      {"moduloSectors", v.moduloSectors},
      {"firstBadSector", v.firstBadSector < v.cardSectors ? nlohmann::ordered_json(v.firstBadSector) : nullptr},
      {"sectorsRead",
       {{"good", v.Count(StampClass::Good)},
        {"alias", v.Count(StampClass::Alias)},
        {"stale", v.Count(StampClass::Stale)},
        {"zeros", v.Count(StampClass::Zeros)},
        {"ones", v.Count(StampClass::Ones)},
        {"garbage", v.Count(StampClass::Garbage)},
        {"readError", v.Count(StampClass::ReadError)}}},
      {"unreadable", unreadable},
      {"stampWrites", f.stampWrites},
      {"sequentialSectors", f.regionSectors},
      {"stampReads", f.stampReads},
  };
  return object.dump(2);
}

void PrintWords(const CapacityCheckResult& result, std::FILE* out) {
  const CheckFigures& f = result.figures;
  std::fprintf(out, "%s\n(%" PRIu32 " test writes of 4 KiB, %" PRIu64 " MiB written in sequence, %" PRIu32
                    " reads of 4 KiB.)\n",
               CapacityVerdictText(result.verdict).c_str(), f.stampWrites, f.regionSectors * kSectorBytes >> 20,
               f.stampReads);
}

}  // namespace

int RunCheck(const CheckArguments& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  CardTarget target;
  std::string error;
  if (!target.Open(args.target, args.cards, error)) {
    std::fprintf(err, "cardwright-cli: %s\n", error.c_str());
    return kExitNoVerdict;
  }
  if (!target.LoadLibrary()) {
    std::fprintf(err, "cardwright-cli: the host library is not installed\n");
    return kExitNoVerdict;
  }
  std::string device;
  target.Device().platform.drives.QueryDosDevice(target.Drive(), device);
  const platform::BlockDevices devices{platform::BlockDeviceRoots{}};
  const std::string named = "Card in " + target.Drive() + " " + DescribeDrive(ReadDriveFacts(devices, device));
  if (!Confirmed(args, named, in, out, err)) return kExitNoVerdict;

  RunFlags flags;
  CtrlCWatch ctrlC;
  // On a terminal redrawn in place, in a log a line each tenth.
  PercentLine line(err, ctrlC, flags, 10);
  const CheckProgress progress = [&line](uint64_t done, uint64_t total) { line.Show("Checking capacity", done, total); };
  CapacityCheckResult result;
  ctrlC.Start();
  const uint32_t flush = args.flushSectors != 0 ? args.flushSectors : kGridSpacingSectors;
  const int status = CapacityCheckDrive(target.Device(), RootPathOf(target.Drive()), flush, flags, progress, result);
  ctrlC.Stop();
  line.End();
  if (status != 0) {
    // What the card holds now is told from what the check wrote, whatever stopped it.
    const ProgramResources texts;
    const std::string written = WrittenStateText(texts, target.Device().context.Record(), ctrlC.Count() > 0);
    const std::string why = ctrlC.Count() > 0 ? std::string("stopped by ") + ctrlC.SignalName()
                                              : CapacityCheckFailureText(status);
    std::fprintf(err, "cardwright-cli: %s\n", why.c_str());
    PrintError(err, written);
    return kExitNoVerdict;
  }
  if (args.json) {
    std::fprintf(out, "%s\n", JsonVerdict(result).c_str());
  } else {
    PrintWords(result, out);
  }
  switch (result.verdict.kind) {
    case CapacityVerdictKind::Genuine:
      return kExitGenuine;
    case CapacityVerdictKind::Fake:
      return kExitFake;
    case CapacityVerdictKind::Unreadable:
      break;
  }
  return kExitNoVerdict;
}

}  // namespace cardwright::cli
