#include "cardwright/cli/check_command.h"

#include <unistd.h>

#include <cinttypes>
#include <string>

#include "cardwright/cli/card_target.h"
#include "cardwright/cli/interrupts.h"
#include "cardwright/cli/terminal_progress.h"
#include "cardwright/device/drive_list.h"
#include "cardwright/format/capacity_report.h"
#include "cardwright/format/format_drive.h"

namespace cardwright::cli {
namespace {

// "Checking capacity: 42%", redrawn in place on a terminal; in a log one line each tenth.
class ProgressLine {
 public:
  ProgressLine(std::FILE* err, const CtrlCWatch& ctrlC, RunFlags& flags)
      : err_(err), interactive_(::isatty(::fileno(err)) != 0), ctrlC_(ctrlC), flags_(flags) {}

  void Show(uint64_t done, uint64_t total) {
    ApplyCtrlC(ctrlC_.Count(), flags_);
    const uint64_t percent = total == 0 ? 100 : done * 100 / total;
    if (percent == shown_ || (!interactive_ && percent % 10 != 0)) return;
    shown_ = percent;
    std::fprintf(err_, interactive_ ? "\rChecking capacity: %3" PRIu64 "%%" : "Checking capacity: %3" PRIu64 "%%\n",
                 percent);
    std::fflush(err_);
  }

  void End() {
    if (interactive_ && shown_ != kNone) std::fputc('\n', err_);
  }

 private:
  static constexpr uint64_t kNone = ~uint64_t{0};
  std::FILE* err_;
  bool interactive_;
  const CtrlCWatch& ctrlC_;
  RunFlags& flags_;
  uint64_t shown_ = kNone;
};

bool Confirmed(const CheckArguments& args, const std::string& drive, std::FILE* in, std::FILE* out, std::FILE* err) {
  if (args.yes) return true;
  if (::isatty(::fileno(in)) == 0) {
    std::fprintf(err, "cardwright-cli: not asking for confirmation without a terminal; pass --yes to check\n");
    return false;
  }
  return AskYesNo("The capacity check writes test data over the card in " + drive +
                      ": everything on it will be lost. Check it?",
                  in, out);
}

void PrintJson(const CapacityCheckResult& result, std::FILE* out) {
  const CapacityVerdict& v = result.verdict;
  std::fprintf(out,
               "{\n  \"verdict\": \"%s\",\n  \"cardSectors\": %" PRIu32 ",\n  \"usableSectors\": %" PRIu32
               ",\n  \"usableBytes\": %" PRIu64 ",\n  \"moduloSectors\": %" PRIu32 ",\n  \"firstBadSector\": %s,\n",
               CapacityVerdictName(v.kind), v.cardSectors, v.usableSectors, uint64_t{v.usableSectors} * kSectorBytes,
               v.moduloSectors, v.firstBadSector < v.cardSectors ? std::to_string(v.firstBadSector).c_str() : "null");
  std::fprintf(out,
               "  \"sectorsRead\": {\"good\": %" PRIu32 ", \"alias\": %" PRIu32 ", \"stale\": %" PRIu32
               ", \"zeros\": %" PRIu32 ", \"ones\": %" PRIu32 ", \"garbage\": %" PRIu32 ", \"readError\": %" PRIu32
               "},\n  \"unreadable\": [",
               v.Count(StampClass::Good), v.Count(StampClass::Alias), v.Count(StampClass::Stale),
               v.Count(StampClass::Zeros), v.Count(StampClass::Ones), v.Count(StampClass::Garbage),
               v.Count(StampClass::ReadError));
  for (std::size_t i = 0; i < v.unreadable.size(); ++i) {
    std::fprintf(out, "%s{\"first\": %" PRIu32 ", \"count\": %" PRIu32 "}", i == 0 ? "" : ", ", v.unreadable[i].first,
                 v.unreadable[i].count);
  }
  const CheckFigures& f = result.figures;
  std::fprintf(out,
               "],\n  \"stampWrites\": %" PRIu32 ",\n  \"sequentialSectors\": %" PRIu64 ",\n  \"stampReads\": %" PRIu32
               "\n}\n",
               f.stampWrites, f.regionSectors, f.stampReads);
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
  if (!Confirmed(args, target.Drive(), in, out, err)) return kExitNoVerdict;

  RunFlags flags;
  CtrlCWatch ctrlC;
  ProgressLine line(err, ctrlC, flags);
  const CheckProgress progress = [&line](uint64_t done, uint64_t total) { line.Show(done, total); };
  CapacityCheckResult result;
  ctrlC.Start();
  const uint32_t flush = args.flushSectors != 0 ? args.flushSectors : kGridSpacingSectors;
  const int status = CapacityCheckDrive(target.Device(), RootPathOf(target.Drive()), flush, flags, progress, result);
  ctrlC.Stop();
  line.End();
  if (status != 0) {
    std::fprintf(err, "cardwright-cli: %s\n", CapacityCheckFailureText(status).c_str());
    return kExitNoVerdict;
  }
  if (args.json) {
    PrintJson(result, out);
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
