// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/format_drive.h"

#include <cerrno>

#include "cardwright/device/host_status.h"
#include "cardwright/device/io_halt.h"
#include "cardwright/engine/fat32_housekeeping.h"
#include "cardwright/engine/label_rewrite.h"
#include "cardwright/engine/oem_parameters.h"
#include "cardwright/format/capacity_report.h"
#include "cardwright/format/fitted_card.h"
#include "cardwright/format/flash_erase.h"
#include "cardwright/format/overwrite_erase.h"
#include "cardwright/platform/drives.h"
#include "cardwright/platform/errno_kind.h"
#include "cardwright/resources/string_table.h"
#include "sdhost/sd_host_api.h"

namespace cardwright {
namespace {

// The engine's results as a run tells them.
int FormatResultOf(EngineResult result) {
  switch (result) {
    case EngineResult::Ok:
      return format_result::kFormatOk;
    case EngineResult::TableReplaced:
      return format_result::kFormatDoneRemoveCard;
    case EngineResult::Aborted:
      return format_result::kFormatAborted;
    case EngineResult::WriteProtected:
      return format_result::kWriteRefused;
    case EngineResult::LabelRejected:
      return format_result::kLabelInvalid;
    case EngineResult::OutOfMemory:
      return format_result::kOutOfMemory;
    case EngineResult::Failed:
      break;
  }
  return format_result::kFormatFailed;
}

constexpr int kOverwriteNotRun = -1;
constexpr int kFlashEraseNotRun = -1;

// What a run or a check holds of the volume; a stop gives it back accordingly.
enum class VolumeHold {
  None,
  Opened,  // opened, not yet locked: closed on a stop
  Held,    // locked (or tried to): released on a stop
  Reopening,  // the overwrite's hand-over on XpClass: closed on a stop
};

// What a refused DDInit ends a run or a check with: another card in the drive is told as such.
int OpenFailure(int hostStatus) {
  return hostStatus == kHostCardChanged ? format_result::kCardChanged : format_result::kFormatFailed;
}

// What a refused hold ends a run with: the mounts or holders it names go to `outcome`.
int HoldFailure(int error, const platform::HoldRefusal& refusal, FormatOutcome* outcome) {
  if (outcome != nullptr) {
    outcome->mountsLeft = refusal.mounts;
    outcome->holders = refusal.holders;
  }
  if (!refusal.mounts.empty()) return format_result::kCardMounted;
  switch (platform::ClassifyErrno(error)) {
    case platform::ErrnoKind::Busy:
      return format_result::kCardInUse;
    case platform::ErrnoKind::Changed:
      return format_result::kCardChanged;
    case platform::ErrnoKind::NoMedium:
      return format_result::kCardNotReady;
    default:
      break;
  }
  return format_result::kFormatFailed;
}

// The steps a format run and a drive check share, and what they have opened so far. A stop closes
// all of it: the volume, the card context, the card's hold, then the progress window.
class CardAccess {
 public:
  // `abortTests` null: the steps do not look for a power event. `dialog` null: there is no window.
  CardAccess(DeviceState& device, const std::string& rootPath, ProgressSink* dialog, const RunFlags* abortTests)
      : device_(device), rootPath_(rootPath), dialog_(dialog), abortTests_(abortTests),
        drive_(DriveNumberOf(rootPath)) {}

  uint16_t Drive() const { return drive_; }
  uint16_t Mode() const { return mode_; }
  void SetHold(VolumeHold hold) { hold_ = hold; }

  bool Aborted() const { return abortTests_ != nullptr && abortTests_->AbortRequested != 0; }

  // Ends a run that failed, or a check that only read, with `value` whatever letting go says: the
  // failure tells more, and what the card holds is told from the record of the writes.
  int Stop(int value) {
    static_cast<void>(LetGo());
    return value;
  }

  // Ends a check that wrote to the card. One that went well ends with the failure of the close or
  // the flush after it instead, since what it wrote last may then not be on the card.
  int Finish(int value) {
    const int letGo = LetGo();
    return value != 0 ? value : letGo;
  }

  // Takes the whole card for a run that writes, before anything else opens it: every file system
  // mounted from it is looked at before any is unmounted, so a run that cannot have them all unmounts
  // none; then all are unmounted and the card is held (see HoldingBroker). From here until the card is
  // let go, every open of the drive is this one exclusive open. 0, or the value to stop with.
  int TakeCard(FormatOutcome* outcome) {
    platform::HoldingBroker& broker = device_.platform.broker;
    device_.context.Record().Begin();
    platform::HoldRefusal refusal;
    refusal.mounts = broker.BusyMounts(drive_);
    if (refusal.mounts.empty()) refusal.mounts = broker.Unmount(drive_);
    if (!refusal.mounts.empty()) return HoldFailure(EBUSY, refusal, outcome);
    if (const int error = broker.HoldDrive(drive_, refusal); error != 0) return HoldFailure(error, refusal, outcome);
    holdsCard_ = true;
    return 0;
  }

  // Lets the card go: when the run wrote, what it wrote is flushed and the system reads the card's
  // partition table again; after a halt a card that stalls is not waited for. Nothing to do when the
  // card is not held.
  [[nodiscard]] platform::ReleaseReport ReleaseCard() {
    if (!holdsCard_) return {};
    holdsCard_ = false;
    const bool flush = device_.context.Record().Wrote() && !IoHaltRequested();
    return device_.platform.broker.ReleaseDrive(
        drive_, flush ? platform::ReleaseSteps::FlushAndReread : platform::ReleaseSteps::CloseOnly);
  }

  // The progress window; Stop closes it only once it is open.
  void CreateDialog(const ProgressTexts& texts) {
    dialog_->Create(texts);
    dialogOpen_ = true;
  }
  void CloseDialog() {
    if (dialogOpen_) dialog_->Close();
    dialogOpen_ = false;
  }

  // The card context for format work, or read-only for a check that only reads: 0, or the window is
  // closed and the run ends with the value returned.
  int OpenContext(bool readOnly) {
    LibrarySelector& selector = device_.selector;
    if (readOnly) {
      mode_ = kModeCapacityQuery;
    } else {
      mode_ = selector.Variant() == LibraryVariant::Primary ? kModeFormat : 0;
    }
    if (!device_.context.OpenCardContext(drive_, mode_)) {
      CloseDialog();
      return OpenFailure(device_.context.LastOpenStatus());
    }
    if (selector.Variant() == LibraryVariant::Alternate) mode_ = 0;
    return 0;
  }

  // Readable, not write-protected, present: 0 or the value to stop with. Without `lastSector`, a card
  // that fails the read of its last sector goes on: the capacity check finds out how far it reads.
  int CheckCard(bool lastSector = true) {
    CardContext& context = device_.context;
    if (lastSector && context.CheckCardReadable() != 0) return format_result::kCardUnreadable;
    if (Aborted()) return format_result::kFormatAborted;
    uint32_t status = 0;
    if (context.CheckCardStatus(status) != 0 || (status & SDHOST_CARD_WRITE_PROTECTED) != 0) return format_result::kWriteProtected;
    if (Aborted()) return format_result::kFormatAborted;
    if (context.Variant() == LibraryVariant::Alternate) {
      if (context.CheckCardPresent() != 0) return format_result::kCardNotReady;
    } else if (device_.system.ClassifySystem() == SystemKind::XpClass &&
               device_.platform.drives.VolumeInformation(rootPath_, nullptr) == platform::kErrorNotReady) {
      return format_result::kCardNotReady;
    }
    return 0;
  }

  // The capacity check over the open context, which closes and reopens to flush between phases.
  int CheckCapacityHere(const CapacityCheckOptions& options, RunFlags& flags, const CheckProgress& progress,
                        CapacityCheckResult& result) {
    CheckSecrets drawn;
    if (options.secrets == nullptr && !DrawCheckSecrets(drawn)) return capacity_check::kNoRandomness;
    const CheckSecrets& secrets = options.secrets != nullptr ? *options.secrets : drawn;
    CardContext& context = device_.context;
    const CardFlush flush = [&] {
      const int closed = context.CloseCardContext();
      const int reopened = context.ReopenCardContext(drive_, mode_);
      return closed != 0 ? closed : reopened;
    };
    return CheckCapacity(context, flush, options, secrets, flags, progress, result);
  }

  // Puts back what a capacity check kept, flushing as the check does.
  int RestoreHere(SavedRanges& saved, const RestoreGuard& guard, const CheckProgress& progress,
                  RestoreOutcome& outcome) {
    CardContext& context = device_.context;
    const CardFlush flush = [&] {
      const int closed = context.CloseCardContext();
      const int reopened = context.ReopenCardContext(drive_, mode_);
      return closed != 0 ? closed : reopened;
    };
    return RestoreSavedRanges(context, flush, saved, progress, outcome, guard);
  }

  // Opens the volume and leaves the system's hold on it as it is: what a check before the user's
  // answer may do. A stop closes it again.
  int OpenVolume() {
    VolumeSlot& slot = device_.slot;
    slot.Empty();
    if (slot.OpenVolume(drive_) != kVolumeOk) return format_result::kFormatFailed;
    hold_ = VolumeHold::Opened;
    return 0;
  }

  // Opens, locks and dismounts the volume: 0 when the run has the card to itself. A file system that
  // stays mounted, or a lock another program keeps, stops the run before its first write; nothing was
  // written, so the volume is only closed again.
  int TakeVolume() {
    if (const int opened = OpenVolume(); opened != 0) return opened;
    if (Aborted()) return format_result::kFormatAborted;
    VolumeSlot& slot = device_.slot;
    hold_ = VolumeHold::Held;
    if (slot.LockVolume(drive_) != kVolumeOk) {
      // A second try from a fresh handle; the dismount and the hold checked below decide.
      static_cast<void>(slot.DismountVolume(drive_));
      slot.CloseVolume();
      if (slot.OpenVolume(drive_) != kVolumeOk) return format_result::kFormatFailed;
      static_cast<void>(slot.LockVolume(drive_));
    }
    if (Aborted()) return format_result::kFormatAborted;
    const bool dismounted = slot.DismountVolume(drive_) == kVolumeOk;
    if (dismounted && slot.HoldsExclusively()) return 0;
    hold_ = VolumeHold::Opened;
    return slot.MountsLeft().empty() ? format_result::kCardInUse : format_result::kCardMounted;
  }

 private:
  // Gives back the volume, the card context and the card, and closes the window. 0, or the status
  // of the context's close, or kHostIoError when the flush of what the run wrote failed. A card the
  // run wrote to is read again by the system.
  int LetGo() {
    if (hold_ == VolumeHold::Held) {
      // Whether the volume opened again only matters to a format's own end, which asks itself.
      static_cast<void>(device_.slot.ReleaseVolume(drive_));
    } else if (hold_ != VolumeHold::None) {
      device_.slot.CloseVolume();
    }
    hold_ = VolumeHold::None;
    const int closed = device_.context.IsOpen() ? device_.context.CloseCardContext() : 0;
    const platform::ReleaseReport released = ReleaseCard();
    CloseDialog();
    if (closed != 0) return closed;
    return released.flushError != 0 ? kHostIoError : 0;
  }

  DeviceState& device_;
  const std::string& rootPath_;
  ProgressSink* dialog_;
  const RunFlags* abortTests_;
  uint16_t drive_;
  uint16_t mode_ = 0;
  VolumeHold hold_ = VolumeHold::None;
  bool holdsCard_ = false;
  bool dialogOpen_ = false;
};

ProgressTexts InitialTexts(const ResourceModule& texts, FormatType type) {
  const bool overwrites = type == FormatType::FullOverwrite || type == FormatType::FullOverwriteErase;
  const bool flashErases = type == FormatType::FullOverwriteErase || type == FormatType::FullErase;
  return ProgressTexts{
      texts.LoadString(text::kCancelButton),
      texts.LoadString(text::kFormatNotice),
      texts.LoadString(overwrites ? text::kOverwriteEraseStart : text::kOverwriteEraseOff),
      texts.LoadString(flashErases ? text::kFlashEraseStart : text::kFlashEraseOff),
      texts.LoadString(text::kFormatProgressStart),
  };
}

class FormatDriveRun {
 public:
  FormatDriveRun(FormatParts& parts, const std::string& rootPath, std::u16string& label, int sizeAdjustment,
                 FormatType type, FormatOutcome& outcome, uint32_t checkFlushSectors, bool fit)
      : parts_(parts),
        device_(parts.device),
        context_(parts.device.context),
        flags_(parts.dialog.Flags()),
        label_(label),
        adjust_(sizeAdjustment != 0),
        type_(type),
        outcome_(outcome),
        checkFlushSectors_(checkFlushSectors),
        fit_(fit),
        access_(parts.device, rootPath, &parts.dialog, &parts.dialog.Flags()),
        fitted_(parts.device.context),
        engineRun_{fitted_, parts.dialog.Flags(), &parts.dialog, parts.clock, parts.engine} {}

  int Run() {
    if (device_.selector.Variant() == LibraryVariant::None) return format_result::kFormatFailed;
    if (const int stop = access_.TakeCard(&outcome_); stop != 0) return access_.Stop(stop);
    const bool flashErases = type_ == FormatType::FullOverwriteErase || type_ == FormatType::FullErase;
    if (flashErases) lockProbe_ = LockProbe(device_.platform.libraries, device_.slot, access_.Drive(),
                                           &device_.platform.broker);

    access_.CreateDialog(InitialTexts(parts_.dialog.Texts(), type_));
    if (const int stop = access_.OpenContext(false); stop != 0) return access_.Stop(stop);
    if (const int stop = access_.CheckCard(!fit_); stop != 0) return access_.Stop(stop);
    if (const int stop = TakeVolume(); stop != 0) return access_.Stop(stop);
    if (const EngineResult check = CheckVolumeLayout(engineRun_, label_, adjust_); check != EngineResult::Ok) {
      return access_.Stop(FormatResultOf(check));
    }
    if (access_.Aborted()) return access_.Stop(format_result::kFormatAborted);
    ReadExistingOemParameters(context_, parts_.engine.oemParameters);
    if (access_.Aborted()) return access_.Stop(format_result::kFormatAborted);
    if (const int stop = CapacityCheckFirst(); stop != 0) return access_.Stop(stop);

    if (const int stop = ErasePhase(); stop != 0) return access_.Stop(stop);
    outcome_.flashEraseResult = kFlashEraseNotRun;
    const bool overwriteClean = outcome_.overwriteResult == 0 || type_ == FormatType::FullErase;
    if (flashErases && overwriteClean) {
      if (access_.Aborted()) return access_.Stop(format_result::kFormatAborted);
      RunFlashErase();
    }
    // The flash erase gives the volume up and takes it back; the last pass writes only while the run
    // still has the card to itself.
    if (!device_.slot.HoldsExclusively()) {
      if (const int stop = TakeVolume(); stop != 0) return access_.Stop(stop);
    }
    Record().SetPhase(WritePhase::FileSystem);
    // The final pass writes sector 0 again whatever this write does; it only lets that pass see
    // whether the card's table changes.
    if (type_ != FormatType::Quick && savedTable_) PutTableBack(saved_);
    return FinalPass();
  }

 private:
  // The capacity check the caller asked for: 0 when there is none or the card is genuine, which then
  // gets its partition table back for the final pass to compare with, or when the run fits the card
  // to the size it keeps; else the value to stop with. It writes over what the format will write over
  // anyway, so it keeps nothing.
  int CapacityCheckFirst() {
    if (checkFlushSectors_ == 0) return 0;
    SavedBootSector table{};
    if (const int read = context_.ReadSectors(table.data(), 1, 0); read != 0) return format_result::kFormatFailed;
    Record().SetPhase(WritePhase::CapacityCheck);
    // The check's phases on the format line, each time the shown percentage changes.
    std::string shown;
    const CheckProgress progress = [this, &shown](CheckPhase phase, uint64_t done, uint64_t total) {
      std::string text = CapacityCheckProgressText(phase, done, total);
      if (text == shown) return parts_.dialog.PumpMessages();
      shown = std::move(text);
      parts_.dialog.ShowLine(ProgressLine::Format, shown);
    };
    CapacityCheckOptions options;
    options.flushSectors = checkFlushSectors_;
    outcome_.capacityCheckStatus = access_.CheckCapacityHere(options, flags_, progress, outcome_.capacityCheck);
    flags_.CancelRequested = 0;
    if (access_.Aborted()) return format_result::kFormatAborted;
    if (outcome_.capacityCheckStatus != 0) return format_result::kCapacityCheckStop;
    const CapacityVerdict& verdict = outcome_.capacityCheck.verdict;
    if (verdict.kind == CapacityVerdictKind::Genuine) {
      PutTableBack(table);
      return 0;
    }
    if (!fit_) return format_result::kCapacityCheckStop;
    CardIdentity identity;
    if (context_.IdentifyCard(identity) != 0) return format_result::kCapacityCheckStop;
    outcome_.fittedSectors = FittedSectors(verdict.usableSectors, identity.protectedSectors);
    if (outcome_.fittedSectors == 0) return format_result::kCapacityCheckStop;
    fitted_.Fit(outcome_.fittedSectors);
    return 0;
  }

  // Clears Cancel and runs the overwrite the type asks for: 0, or the value to stop with.
  int ErasePhase() {
    flags_.CancelRequested = 0;
    outcome_.overwriteResult = kOverwriteNotRun;
    if (type_ == FormatType::Quick) return 0;
    // The copy only decides whether the final pass reports a changed table. Without it nothing is
    // put back over what the erase leaves, and the run cannot say the table stayed the same.
    savedTable_ = context_.ReadSectors(saved_.data(), 1, 0) == 0;
    if (!savedTable_) tableKept_ = false;
    if (type_ == FormatType::FullErase) return 0;

    if (device_.system.ClassifySystem() == SystemKind::XpClass) {
      if (const int stop = HandOverOnXpClass(); stop != 0) return stop;
    } else {
      Record().SetPhase(WritePhase::Overwrite);
      const SavedBootSector zeros{};
      if (context_.WriteSectors(zeros.data(), 1, 0) != 0) return format_result::kFormatFailed;
      // The close ends the write: a close that fails is a write that failed.
      if (context_.CloseCardContext() != 0) return format_result::kFormatFailed;
      if (access_.Aborted()) return format_result::kFormatAborted;
      if (const int reopened = context_.ReopenCardContext(access_.Drive(), access_.Mode()); reopened != 0) {
        return OpenFailure(reopened);
      }
    }
    Record().SetPhase(WritePhase::Overwrite);
    outcome_.overwriteResult = OverwriteErase(fitted_, flags_, &parts_.dialog, outcome_.notes);
    return 0;
  }

  // Puts a valid new volume on the card, then closes and reopens the card and the volume, so the
  // overwrite starts from a fresh hold. The system may mount the new volume while the card is not
  // held, so the volume is taken as at the start.
  int HandOverOnXpClass() {
    access_.SetHold(VolumeHold::Reopening);
    Record().SetPhase(WritePhase::FileSystem);
    const EngineResult silent = FormatCard(engineRun_, label_, adjust_);
    if (silent != EngineResult::Ok && silent != EngineResult::TableReplaced) return format_result::kFormatFailed;
    if (access_.Aborted()) return format_result::kFormatAborted;
    // The close ends the volume's writes: a close that fails means the card may not hold it.
    if (context_.CloseCardContext() != 0) return format_result::kFormatFailed;
    device_.slot.CloseVolume();
    if (const int reopened = context_.ReopenCardContext(access_.Drive(), access_.Mode()); reopened != 0) {
      return OpenFailure(reopened);
    }
    if (access_.Aborted()) return format_result::kFormatAborted;
    return TakeVolume();
  }

  // The volume taken for the run, with what a refusal names for the message.
  int TakeVolume() {
    const int taken = access_.TakeVolume();
    if (taken == format_result::kCardMounted) outcome_.mountsLeft = device_.slot.MountsLeft();
    return taken;
  }

  // The card gets its old table back (when it was read) and a valid new volume before it is erased,
  // so a card that refuses the erase holds a volume; the final pass writes both again, so their
  // results do not matter.
  void RunFlashErase() {
    Record().SetPhase(WritePhase::FileSystem);
    if (savedTable_) static_cast<void>(context_.WriteSectors(saved_.data(), 1, 0));
    static_cast<void>(FormatCard(engineRun_, label_, adjust_));
    Record().SetPhase(WritePhase::FlashErase);
    outcome_.flashEraseResult = FlashErase(device_, access_.Drive(), parts_.dialog, lockProbe_, outcome_.notes);
    if (outcome_.flashEraseResult != 0) {
      parts_.dialog.SetLineText(ProgressLine::FlashErase, parts_.dialog.Texts().LoadString(text::kFlashEraseNotSupported));
    }
  }

  int FinalPass() {
    Record().SetPhase(WritePhase::FileSystem);
    flags_.FormatProgressEnabled = 1;
    const int result = FormatResultOf(FormatCard(engineRun_, label_, adjust_));
    flags_.FormatProgressEnabled = 0;
    const VolumeReport& report = parts_.engine.volumeReport;
    outcome_.totalSectors = report.dataSectors;
    outcome_.clusterBytes = report.clusterBytes;
    outcome_.fileSystemType = static_cast<uint32_t>(report.fsKind);
    const bool formatted = result == format_result::kFormatOk || result == format_result::kFormatDoneRemoveCard;
    const int lastSteps = formatted ? LastSteps() : 0;

    const bool reopened = device_.slot.ReleaseVolume(access_.Drive()) == kVolumeOk;
    access_.SetHold(VolumeHold::None);
    const int closed = context_.CloseCardContext();
    const platform::ReleaseReport released = access_.ReleaseCard();
    access_.CloseDialog();
    if (closed != 0 || released.flushError != 0) {
      outcome_.lastStepStatus = closed;
      return format_result::kFormatFailed;
    }

    const bool overwriteFailed = outcome_.overwriteResult != kOverwriteNotRun && outcome_.overwriteResult != 0;
    if (result == format_result::kFormatDoneRemoveCard && overwriteFailed) return format_result::kOverwriteNotClean;
    if (!formatted) return result;
    if (lastSteps != 0) return lastSteps;
    if (!released.reread) return format_result::kTableNotReread;
    // Only a table compared with what the card held at the start can be called unchanged.
    if (result == format_result::kFormatOk && (!reopened || !tableKept_)) return format_result::kFormatDoneRemoveCard;
    return result;
  }

  // The steps after the file system, on the card the run still holds: the volume label, and for
  // FAT32 the housekeeping reset. Writes may still be in flight when a write call returns, so each
  // step waits for its own before it counts as done. 0, or the result the run ends with.
  int LastSteps() {
    const VolumeReport& report = parts_.engine.volumeReport;
    Record().SetPhase(WritePhase::Label);
    outcome_.labelWrite = RewriteVolumeLabel(context_, report.partitionStart, report.partitionSectors, label_);
    if (outcome_.labelWrite.outcome == LabelWrite::Written) {
      if (const int finished = context_.FinishWrites(); finished != 0) {
        outcome_.labelWrite = LabelWriteResult{LabelWrite::WriteFailed, finished};
      }
    }
    if (outcome_.labelWrite.outcome != LabelWrite::Written) return format_result::kLabelNotWritten;
    if (report.fsKind != FileSystemKind::Fat32) return 0;

    Record().SetPhase(WritePhase::Housekeeping);
    int housekeeping = ResetFat32Housekeeping(context_);
    if (housekeeping == 0) housekeeping = context_.FinishWrites();
    outcome_.lastStepStatus = housekeeping;
    return housekeeping == 0 ? 0 : format_result::kHousekeepingNotReset;
  }

  // Writes back the table sector 0 held at the start, for the final pass to compare with. Its
  // failure is waited for here, so that it lands on this write and not on the pass, which only
  // reports a changed table then.
  void PutTableBack(const SavedBootSector& table) {
    int restored = context_.WriteSectors(table.data(), 1, 0);
    if (restored == 0) restored = context_.FinishWrites();
    if (restored != 0) tableKept_ = false;
  }

  WriteRecord& Record() { return context_.Record(); }

  FormatParts& parts_;
  DeviceState& device_;
  CardContext& context_;
  RunFlags& flags_;
  std::u16string& label_;
  bool adjust_;
  FormatType type_;
  FormatOutcome& outcome_;
  uint32_t checkFlushSectors_;
  bool fit_;
  CardAccess access_;
  // The card as the format lays it out: the whole card, or the part a fitted run keeps to.
  FittedCard fitted_;
  EngineRun engineRun_;
  int lockProbe_ = 0;
  SavedBootSector saved_{};
  bool savedTable_ = false;  // saved_ holds what sector 0 held before the erase
  // Sector 0 holds, before the final pass, what it held when the run began.
  bool tableKept_ = true;
};

}  // namespace

int FormatDrive(FormatParts& parts, const std::string& rootPath, std::u16string& label, int sizeAdjustment,
                FormatType type, FormatOutcome& outcome, uint32_t checkFlushSectors, bool fit) {
  const int result =
      FormatDriveRun(parts, rootPath, label, sizeAdjustment, type, outcome, checkFlushSectors, fit).Run();
  outcome.written = parts.device.context.Record();
  return result;
}

int DriveCheck(DeviceState& device, EngineState& engine, const Clock& clock, const std::string& rootPath,
               const std::u16string& label, int sizeAdjustment, bool lastSector) {
  if (device.selector.Variant() == LibraryVariant::None) return format_result::kFormatFailed;
  CardAccess access(device, rootPath, nullptr, nullptr);
  if (const int stop = access.OpenContext(true); stop != 0) return stop;
  if (const int stop = access.CheckCard(lastSector); stop != 0) return access.Stop(stop);
  // Before the user's answer nothing of the system's hold changes: no lock, no unmount.
  if (const int volume = access.OpenVolume(); volume != 0) return access.Stop(volume);
  // The check reads no flags; it runs to its end whatever happens meanwhile.
  RunFlags unwatched;
  EngineRun run{device.context, unwatched, nullptr, clock, engine};
  return access.Stop(FormatResultOf(CheckVolumeLayout(run, label, sizeAdjustment != 0)));
}

int CapacityCheckDrive(DeviceState& device, const std::string& rootPath, const CapacityCheckOptions& options,
                       RunFlags& flags, const CheckProgress& progress, CapacityCheckResult& result) {
  if (device.selector.Variant() == LibraryVariant::None) return format_result::kFormatFailed;
  CardAccess access(device, rootPath, nullptr, &flags);
  if (const int stop = access.TakeCard(nullptr); stop != 0) return access.Stop(stop);
  if (const int stop = access.OpenContext(false); stop != 0) return access.Stop(stop);
  if (const int stop = access.CheckCard(false); stop != 0) return access.Stop(stop);
  if (const int stop = access.TakeVolume(); stop != 0) return access.Stop(stop);
  device.context.Record().SetPhase(WritePhase::CapacityCheck);
  // Letting the card go makes the system read its first sectors again: they hold stamps now.
  return access.Finish(access.CheckCapacityHere(options, flags, progress, result));
}

int RestoreCheckDrive(DeviceState& device, const std::string& rootPath, SavedRanges& saved, const RestoreGuard& guard,
                      const CheckProgress& progress, RestoreOutcome& outcome) {
  if (device.selector.Variant() == LibraryVariant::None) return format_result::kFormatFailed;
  CardAccess access(device, rootPath, nullptr, nullptr);
  if (const int stop = access.TakeCard(nullptr); stop != 0) return access.Stop(stop);
  if (const int stop = access.OpenContext(false); stop != 0) return access.Stop(stop);
  if (const int stop = access.CheckCard(false); stop != 0) return access.Stop(stop);
  if (const int stop = access.TakeVolume(); stop != 0) return access.Stop(stop);
  device.context.Record().SetPhase(WritePhase::CapacityCheck);
  return access.Finish(access.RestoreHere(saved, guard, progress, outcome));
}

int SpeedTestDrive(DeviceState& device, const std::string& rootPath, const SpeedRequest& request, RunFlags& flags,
                   const SpeedProgress& progress, SpeedTestResult& result) {
  if (device.selector.Variant() == LibraryVariant::None) return format_result::kFormatFailed;
  CardAccess access(device, rootPath, nullptr, &flags);
  if (const int stop = access.OpenContext(false); stop != 0) return stop;
  if (const int stop = access.CheckCard(); stop != 0) return access.Stop(stop);
  if (const int stop = access.TakeVolume(); stop != 0) return access.Stop(stop);
  return access.Finish(TestSpeed(device.context, request, flags, progress, result));
}

}  // namespace cardwright
