// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/volume_slot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "cardwright/device/card_context.h"
#include "cardwright/device/tests/host_test_support.h"
#include "cardwright/platform/fake/fake_system_version.h"
#include "cardwright/platform/fake/fake_volume_control.h"
#include "cardwright/platform/linux_library_loader.h"
#include "cardwright/platform/linux_system_version.h"
#include "cardwright/platform/direct_device_broker.h"
#include "cardwright/platform/linux_volume_control.h"
#include "cardwright/platform/tests/support/partitioned_disk.h"
#include "cardwright/platform/tests/support/scratch.h"

namespace cardwright {
namespace {

using platform::FakeSystemVersion;
using platform::FakeVolumeControl;
using Op = FakeVolumeControl::Op;
using Calls = std::vector<FakeVolumeControl::Call>;
using testing::kDriveE;

// A card image as drive E: and the shipping host libraries, for the steps that start the library.
class VolumeSlotTest : public ::testing::Test {
 protected:
  void SetUp() override { map_.Link('e', scratch_.MakeImage("card.img", 1 << 20)); }

  testing::ScratchDir scratch_;
  testing::TestDriveMap map_{scratch_};
  platform::LinuxLibraryLoader loader_;
};

// The volume family that needs no locking cannot be met here; the fakes stand in for it.
TEST_F(VolumeSlotTest, OnVistaClassEveryStepSucceedsWithoutASystemCall) {
  FakeSystemVersion version(6, 1);
  SystemClassifier system(version);
  FakeVolumeControl volumes;
  VolumeSlot slot(volumes, system);

  EXPECT_EQ(slot.OpenVolume(kDriveE), kVolumeOk);
  EXPECT_FALSE(slot.HoldsHandle());
  EXPECT_EQ(slot.LockVolume(kDriveE), kVolumeOk);
  EXPECT_EQ(slot.DismountVolume(kDriveE), kVolumeOk);
  EXPECT_EQ(slot.UnlockVolume(kDriveE), kVolumeOk);
  EXPECT_EQ(slot.CloseVolume(), kVolumeOk);
  EXPECT_TRUE(slot.HoldsExclusively());  // there is nothing to hold
  EXPECT_EQ(slot.ReleaseVolume(kDriveE), kVolumeOk);
  EXPECT_EQ(LockProbe(loader_, slot, kDriveE), 1);  // as soon as the card context opens
  EXPECT_EQ(LockProbe(loader_, slot, 7), 0);         // drive G: is not in the map
  EXPECT_TRUE(volumes.Calls().empty());
}

// The slot holds the drive exclusively from a granted lock to the unlock or the close; a dismount
// that leaves file systems mounted says which.
TEST_F(VolumeSlotTest, HoldsTheDriveOnlyWhileItsLockStands) {
  FakeSystemVersion version(5, 1);
  SystemClassifier system(version);
  FakeVolumeControl volumes;
  VolumeSlot slot(volumes, system);
  volumes.Script(Op::Lock, {false, true, true});
  volumes.Script(Op::Dismount, {false});
  volumes.ScriptMountsLeft({"/media/card"});

  EXPECT_FALSE(slot.HoldsExclusively());
  EXPECT_EQ(slot.LockVolume(kDriveE), kVolumeRequestFailed);
  EXPECT_FALSE(slot.HoldsExclusively());
  EXPECT_EQ(slot.DismountVolume(kDriveE), kVolumeRequestFailed);
  EXPECT_EQ(slot.MountsLeft(), std::vector<std::string>{"/media/card"});
  EXPECT_EQ(slot.DismountVolume(kDriveE), kVolumeOk);
  EXPECT_TRUE(slot.MountsLeft().empty());
  EXPECT_EQ(slot.LockVolume(kDriveE), kVolumeOk);
  EXPECT_TRUE(slot.HoldsExclusively());
  EXPECT_EQ(slot.UnlockVolume(kDriveE), kVolumeOk);
  EXPECT_FALSE(slot.HoldsExclusively());
  EXPECT_EQ(slot.LockVolume(kDriveE), kVolumeOk);
  slot.CloseVolume();
  EXPECT_FALSE(slot.HoldsExclusively());
}

// Refusals a real system gives only by chance; the fake scripts them.
TEST_F(VolumeSlotTest, ReleaseVolumeFollowsItsStepsThroughEachRefusal) {
  struct Case {
    const char* what;
    std::deque<bool> opens;
    std::deque<bool> locks;
    int result;
    Calls calls;
  };
  const Case cases[] = {
      {"everything succeeds", {}, {}, kVolumeOk,
       {{Op::Open, 5}, {Op::Unlock, 100}, {Op::Close, 100}, {Op::Open, 5}, {Op::Lock, 101}, {Op::Dismount, 101},
        {Op::Unlock, 101}, {Op::Close, 101}, {Op::Open, 5}, {Op::Close, 102}}},
      {"the lock is refused once", {}, {false}, kVolumeOk,
       {{Op::Open, 5}, {Op::Unlock, 100}, {Op::Close, 100}, {Op::Open, 5}, {Op::Lock, 101}, {Op::Dismount, 101},
        {Op::Close, 101}, {Op::Open, 5}, {Op::Lock, 102}, {Op::Dismount, 102}, {Op::Unlock, 102},
        {Op::Close, 102}, {Op::Open, 5}, {Op::Close, 103}}},
      {"the volume does not open", {true, false}, {}, kVolumeNotOpened,
       {{Op::Open, 5}, {Op::Unlock, 100}, {Op::Close, 100}, {Op::Open, 5}}},
      {"it does not reopen after a refused lock", {true, true, false}, {false}, kVolumeOk,
       {{Op::Open, 5}, {Op::Unlock, 100}, {Op::Close, 100}, {Op::Open, 5}, {Op::Lock, 101}, {Op::Dismount, 101},
        {Op::Close, 101}, {Op::Open, 5}, {Op::Open, 5}, {Op::Close, 102}}},
      {"the last open fails", {true, true, false}, {}, kVolumeNotOpened,
       {{Op::Open, 5}, {Op::Unlock, 100}, {Op::Close, 100}, {Op::Open, 5}, {Op::Lock, 101}, {Op::Dismount, 101},
        {Op::Unlock, 101}, {Op::Close, 101}, {Op::Open, 5}}},
  };
  for (const auto& c : cases) {
    FakeSystemVersion version(5, 1);
    SystemClassifier system(version);
    FakeVolumeControl volumes;
    volumes.Script(Op::Open, c.opens);
    volumes.Script(Op::Lock, c.locks);
    VolumeSlot slot(volumes, system);
    EXPECT_EQ(slot.ReleaseVolume(kDriveE), c.result) << c.what;
    EXPECT_EQ(volumes.Calls(), c.calls) << c.what;
    EXPECT_FALSE(slot.HoldsHandle()) << c.what;
  }
}

TEST_F(VolumeSlotTest, LockProbePassesOnlyWhenTheLockAndTheUnlockSucceed) {
  struct Case {
    const char* what;
    Op refused;
    int answer;
    Calls calls;
  };
  const Case cases[] = {
      {"nothing refused", Op::Dismount, 1, {{Op::Close, 100}, {Op::Open, 5}, {Op::Lock, 101}, {Op::Unlock, 101}, {Op::Close, 101}}},
      {"open refused", Op::Open, 0, {{Op::Close, 100}, {Op::Open, 5}}},
      {"lock refused", Op::Lock, 0, {{Op::Close, 100}, {Op::Open, 5}, {Op::Lock, 101}, {Op::Close, 101}}},
      {"unlock refused", Op::Unlock, 0,
       {{Op::Close, 100}, {Op::Open, 5}, {Op::Lock, 101}, {Op::Unlock, 101}, {Op::Close, 101}}},
  };
  for (const auto& c : cases) {
    FakeSystemVersion version(5, 2);
    SystemClassifier system(version);
    FakeVolumeControl volumes;
    VolumeSlot slot(volumes, system);
    ASSERT_EQ(slot.OpenVolume(kDriveE), kVolumeOk);  // a handle the probe lets go of first
    volumes.ClearCalls();
    volumes.Script(c.refused, {false});
    EXPECT_EQ(LockProbe(loader_, slot, kDriveE), c.answer) << c.what;
    EXPECT_EQ(volumes.Calls(), c.calls) << c.what;
    EXPECT_FALSE(slot.HoldsHandle()) << c.what;
  }
}

TEST_F(VolumeSlotTest, LockProbeAnswersNoWithoutTheLibraryOrTheCardAndTouchesNoVolume) {
  FakeSystemVersion version(5, 1);
  SystemClassifier system(version);
  FakeVolumeControl volumes;
  VolumeSlot slot(volumes, system);
  platform::LinuxLibraryLoader empty(scratch_.Path().string());
  EXPECT_EQ(LockProbe(empty, slot, kDriveE), 0);
  EXPECT_EQ(LockProbe(loader_, slot, 7), 0);
  {
    testing::FaultPlan plan("sysinit=0x616");
    platform::LinuxLibraryLoader refusing(testing::TestLibraryFolder("faultplan"));
    EXPECT_EQ(LockProbe(refusing, slot, kDriveE), 0);
  }
  EXPECT_TRUE(volumes.Calls().empty());
}

// The probe loads the same file the selector may have loaded; the selector's context must survive it.
TEST_F(VolumeSlotTest, LockProbeLeavesTheLoadedAlternateFileAndItsContextAlone) {
  FakeSystemVersion version(5, 1);
  SystemClassifier system(version);
  FakeVolumeControl volumes;
  VolumeSlot slot(volumes, system);
  LibrarySelector selector(loader_, false);
  CardContext context(selector);
  ASSERT_EQ(selector.LoadPrimaryVariant(), 2);
  ASSERT_EQ(selector.SwitchVariant(), 1);
  ASSERT_TRUE(context.OpenCardContext(kDriveE, 0));
  const DDInitFn init = selector.Entries().init;

  EXPECT_EQ(LockProbe(loader_, slot, kDriveE), 1);
  EXPECT_EQ(selector.Variant(), LibraryVariant::Alternate);
  EXPECT_EQ(selector.Entries().init, init);
  const auto data = testing::SectorPattern(1, 4);
  EXPECT_EQ(context.WriteSectors(data.data(), 1, 0), 0);
  EXPECT_EQ(context.CheckCardPresent(), 0);
  EXPECT_EQ(context.CloseCardContext(), 0);
}

// The real volume control on this system, over an image and over a loop device.
class LinuxVolumeSlotTest : public VolumeSlotTest {
 protected:
  platform::LinuxSystemVersion version_;
  SystemClassifier system_{version_};
  platform::DirectDeviceBroker direct_;
  platform::HoldingBroker broker_{direct_};
  platform::LinuxVolumeControl volumes_{broker_};
  VolumeSlot slot_{volumes_, system_};
};

TEST_F(LinuxVolumeSlotTest, OverAnImageTheProbeFailsOnlyWhileAnotherProgramHoldsIt) {
  EXPECT_EQ(LockProbe(loader_, slot_, kDriveE), 1);
  EXPECT_EQ(slot_.ReleaseVolume(kDriveE), kVolumeOk);

  const int other = ::open((scratch_.Path() / "card.img").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(LockProbe(loader_, slot_, kDriveE), 0);
  EXPECT_EQ(slot_.ReleaseVolume(kDriveE), kVolumeOk);  // it reopens, though it cannot lock
  ::close(other);
  EXPECT_FALSE(slot_.HoldsHandle());
}

// The run of a format on a mounted card: take the volume (the lock fails until the file system is
// unmounted), hold the card, write a new partition table through the hold, give the volume back and let
// the card go, so the system reads the new table.
TEST_F(LinuxVolumeSlotTest, AMountedCardIsTakenWrittenAndGivenBack) {
  if (const auto why = testing::LoopDevicesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  std::string why;
  auto disk = testing::PartitionedDisk::Create(scratch_, why);
  ASSERT_TRUE(disk) << why;
  std::string fileSystem;
  ASSERT_TRUE(disk->FormatAndMount(fileSystem)) << fileSystem;
  map_.Link('e', disk->Loop().Path());
  EXPECT_EQ(LockProbe(loader_, slot_, kDriveE), 0);  // the mounted file system holds the disk

  slot_.Empty();
  ASSERT_EQ(slot_.OpenVolume(kDriveE), kVolumeOk);
  EXPECT_EQ(slot_.LockVolume(kDriveE), kVolumeRequestFailed);
  EXPECT_EQ(slot_.DismountVolume(kDriveE), kVolumeOk);
  EXPECT_FALSE(disk->Mounted());
  slot_.CloseVolume();
  platform::HoldRefusal refusal;
  ASSERT_EQ(broker_.HoldDrive(kDriveE, refusal), 0);
  ASSERT_EQ(slot_.OpenVolume(kDriveE), kVolumeOk);
  ASSERT_EQ(slot_.LockVolume(kDriveE), kVolumeOk);
  ASSERT_EQ(slot_.DismountVolume(kDriveE), kVolumeOk);

  LibrarySelector selector(loader_, false, &broker_);
  CardContext context(selector);
  ASSERT_EQ(selector.LoadPrimaryVariant(), 2);
  ASSERT_TRUE(context.OpenCardContext(kDriveE, kModeFormat));
  const std::vector<uint8_t> noTable(kSectorBytes, 0);
  ASSERT_EQ(context.WriteSectors(noTable.data(), 1, 0), 0);
  EXPECT_EQ(slot_.ReleaseVolume(kDriveE), kVolumeOk);
  EXPECT_EQ(context.CloseCardContext(), 0);
  const platform::ReleaseReport released = broker_.ReleaseDrive(kDriveE, platform::ReleaseSteps::FlushAndReread);
  EXPECT_EQ(released.flushError, 0);
  EXPECT_TRUE(released.reread);
  EXPECT_FALSE(std::filesystem::exists(disk->Partition()));  // the kernel read the new, empty table
  EXPECT_FALSE(slot_.HoldsHandle());
}

}  // namespace
}  // namespace cardwright
