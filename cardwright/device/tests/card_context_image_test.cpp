// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cardwright/device/card_context.h"
#include "cardwright/device/host_status.h"
#include "cardwright/device/tests/host_test_support.h"
#include "cardwright/platform/drive_map_directory.h"
#include "cardwright/platform/linux_library_loader.h"
#include "cardwright/platform/tests/support/scratch.h"
#include "cardwright/platform/unique_fd.h"
#include "sdhost/drive_map_access.h"

namespace cardwright {
namespace {

using testing::FaultPlan;
using testing::kDriveE;
using testing::kDriveF;
using testing::ReadFileBytes;
using testing::SectorPattern;
using testing::WriteFileBytes;

constexpr uint32_t kSectors = 20000;
constexpr uint64_t kImageBytes = uint64_t{kSectors} * kSectorBytes + 100;  // a partial sector at the end

uint64_t At(uint32_t sector) { return uint64_t{sector} * kSectorBytes; }

// Whether `call` answers true within `seconds`. It runs in a child process, killed when it has not
// answered by then, so a call that never returns fails the test instead of hanging it.
bool AnswersWithin(int seconds, const std::function<bool()>& call) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(call() ? 0 : 1);
  for (int tick = 0; tick < seconds * 10; ++tick) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ::usleep(100'000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return false;
}

ino_t InodeOf(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

uint64_t AllocatedBlocks(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_blocks) : ~uint64_t{0};
}

// A card image behind drive E:, opened through the host library of the variant under test.
class ImageCardTest : public ::testing::TestWithParam<LibraryVariant> {
 protected:
  void SetUp() override { map_.Link('e', image_); }
  void TearDown() override {
    if (context_ && context_->IsOpen()) static_cast<void>(context_->CloseCardContext());
    testing::SetWriteRefused(image_, false);  // so the scratch directory can go
  }

  // Loads the libraries of `folder` with the variant under test and opens drive E:.
  void Open(const std::filesystem::path& folder = testing::ShippingLibraryFolder()) {
    Load(folder);
    ASSERT_TRUE(context_->OpenCardContext(kDriveE, 0));
  }

  // Loads the libraries of `folder` with the variant under test, opening nothing.
  void Load(const std::filesystem::path& folder = testing::ShippingLibraryFolder()) {
    loader_.emplace(folder);
    selector_.emplace(*loader_, false);
    context_.emplace(*selector_);
    ASSERT_EQ(selector_->LoadPrimaryVariant(), 2);
    if (GetParam() == LibraryVariant::Alternate) {
      ASSERT_EQ(selector_->SwitchVariant(), 1);
    }
  }

  int ReadOnlyRefusal() const {
    return GetParam() == LibraryVariant::Alternate ? kHostWriteProtectedAlternate : kHostWriteProtected;
  }

  testing::ScratchDir scratch_;
  testing::TestDriveMap map_{scratch_};
  std::filesystem::path image_ = scratch_.MakeImage("card.img", kImageBytes);
  std::optional<platform::LinuxLibraryLoader> loader_;
  std::optional<LibrarySelector> selector_;
  std::optional<CardContext> context_;
};

TEST_P(ImageCardTest, IdentifiesTheImageAndItsSectorsAreTheFilesBytes) {
  Open();
  CardIdentity identity;
  ASSERT_EQ(context_->IdentifyCard(identity), 0);
  EXPECT_EQ(identity.userSectors, kSectors);
  EXPECT_EQ(identity.protectedSectors, 0u);
  EXPECT_EQ(identity.sectorBytes, kSectorBytes);
  EXPECT_EQ(context_->CheckCardReadable(), 0);

  const auto written = SectorPattern(64, 1);
  ASSERT_EQ(context_->WriteSectors(written.data(), 64, 128), 0);
  EXPECT_EQ(ReadFileBytes(image_, At(128), written.size()), written);

  const auto placed = SectorPattern(2, 200);
  WriteFileBytes(image_, At(kSectors - 2), placed);
  std::vector<uint8_t> read(placed.size());
  ASSERT_EQ(context_->ReadSectors(read.data(), 2, kSectors - 2), 0);
  EXPECT_EQ(read, placed);
}

// A query's context reads the card and may not write it; with the format bit too, it may.
TEST_P(ImageCardTest, AQueryContextOnlyReads) {
  Load();
  WriteFileBytes(image_, At(3), SectorPattern(1, 7));
  const auto data = SectorPattern(1, 9);
  for (const uint16_t mode : {kModeCapacityQuery, static_cast<uint16_t>(kModeCapacityQuery | kModeFormat)}) {
    ASSERT_EQ(context_->ReopenCardContext(kDriveE, mode), 0) << mode;
    std::vector<uint8_t> read(kSectorBytes);
    EXPECT_EQ(context_->ReadSectors(read.data(), 1, 3), 0) << mode;
    EXPECT_EQ(read, SectorPattern(1, 7)) << mode;
    EXPECT_EQ(context_->WriteSectors(data.data(), 1, 0), mode == kModeCapacityQuery ? ReadOnlyRefusal() : 0) << mode;
    const auto expected = mode == kModeCapacityQuery ? std::vector<uint8_t>(kSectorBytes, 0) : data;
    EXPECT_EQ(ReadFileBytes(image_, 0, kSectorBytes), expected) << mode;
    EXPECT_EQ(context_->CloseCardContext(), 0);
  }
}

TEST_P(ImageCardTest, RefusesTransfersPastTheUserArea) {
  Open();
  auto buffer = SectorPattern(2, 9);
  EXPECT_EQ(context_->WriteSectors(buffer.data(), 2, kSectors - 1), kHostOutOfRange);
  EXPECT_EQ(context_->WriteSectors(buffer.data(), 1, kSectors), kHostOutOfRange);
  EXPECT_EQ(context_->WriteSectors(buffer.data(), 1, 0xFFFFFFFF), kHostOutOfRange);
  EXPECT_EQ(context_->ReadSectors(buffer.data(), 2, kSectors - 1), kHostOutOfRange);
  EXPECT_EQ(ReadFileBytes(image_, At(kSectors - 1), kSectorBytes), std::vector<uint8_t>(kSectorBytes, 0));
  EXPECT_EQ(std::filesystem::file_size(image_), kImageBytes);
}

// The card is looked up at the open and by every call but the writes, which go on to the card that
// was opened and never to another one behind the same letter.
TEST_P(ImageCardTest, ACardWhoseFileIsRemovedOrReplacedIsGone) {
  Open();
  const auto data = SectorPattern(1, 3);
  ASSERT_EQ(context_->WriteSectors(data.data(), 1, 0), 0);

  std::filesystem::rename(image_, scratch_.Path() / "elsewhere.img");
  CardIdentity identity;
  const auto later = SectorPattern(1, 4);
  EXPECT_EQ(context_->WriteSectors(later.data(), 1, 1), 0);
  EXPECT_EQ(context_->IdentifyCard(identity), kHostCardGone);
  EXPECT_EQ(context_->CheckCardPresent(), GetParam() == LibraryVariant::Alternate ? kHostCardGone : 0);

  map_.Link('e', scratch_.MakeImage("other.img", kImageBytes));  // another card in the same drive
  std::vector<uint8_t> read(kSectorBytes);
  EXPECT_EQ(context_->ReadSectors(read.data(), 1, 0), kHostCardGone);
  EXPECT_EQ(context_->WriteSectors(data.data(), 1, 2), 0);
  EXPECT_EQ(context_->CloseCardContext(), 0);
  EXPECT_EQ(ReadFileBytes(scratch_.Path() / "other.img", 0, 3 * kSectorBytes), std::vector<uint8_t>(3 * kSectorBytes, 0));
  EXPECT_EQ(ReadFileBytes(scratch_.Path() / "elsewhere.img", At(1), kSectorBytes), later);
  EXPECT_EQ(ReadFileBytes(scratch_.Path() / "elsewhere.img", At(2), kSectorBytes), data);
}

// A letter names the card it was made for: another file put at the card's path is another card.
TEST_P(ImageCardTest, AnotherFileAtTheLettersPathIsRefusedAsAChangedCard) {
  Load();
  std::filesystem::rename(scratch_.MakeImage("other.img", kImageBytes), image_);
  EXPECT_EQ(context_->ReopenCardContext(kDriveE, 0), kHostCardChanged);
  uint32_t status = 1;
  EXPECT_EQ(context_->CheckCardStatus(status), 0);
  EXPECT_EQ(status, 0u);  // no card of this drive
  EXPECT_EQ(AllocatedBlocks(image_), 0u);
}

// A file made where the card's file was deleted may get its inode number; it is still another card.
TEST_P(ImageCardTest, ANewFileWithTheOldInodeNumberIsAChangedCard) {
  Load();
  const ino_t inode = InodeOf(image_);
  std::filesystem::remove(image_);
  for (int attempt = 0; attempt < 200; ++attempt) {
    scratch_.MakeImage(image_.filename().string(), kImageBytes);
    if (InodeOf(image_) == inode) break;
    std::filesystem::rename(image_, scratch_.Path() / ("other-" + std::to_string(attempt) + ".img"));
  }
  if (!std::filesystem::exists(image_) || InodeOf(image_) != inode) {
    GTEST_SKIP() << "this file system gave the inode number to no new file";
  }
  EXPECT_EQ(context_->ReopenCardContext(kDriveE, 0), kHostCardChanged);
  EXPECT_EQ(AllocatedBlocks(image_), 0u);
}

// A path swapped for a FIFO or a folder is refused by a look at what was opened, never by waiting
// for a writer or reading it.
TEST_P(ImageCardTest, AFifoOrAFolderInTheCardsPlaceIsRefusedAtOnce) {
  Load();
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "folder");
    std::filesystem::remove_all(image_);
    if (fifo) {
      ASSERT_EQ(::mkfifo(image_.c_str(), 0600), 0);
    } else {
      std::filesystem::create_directory(image_);
    }
    EXPECT_TRUE(AnswersWithin(5, [&] {
      uint32_t status = 1;
      uint32_t handle = 0;
      return selector_->Entries().checkCard(kDriveE, &status) == 0 && status == 0 &&
             selector_->Entries().init(&handle, kDriveE) == kHostOpenFailed;
    }));
  }
  std::filesystem::remove_all(image_);
  scratch_.MakeImage("card.img", kImageBytes);
}

// The calls count 512-byte sectors in 32 bits: a card of more sectors is refused, and nothing on it
// is read or written; a card of exactly 2^32 sectors tells the most the count carries.
TEST_P(ImageCardTest, ACardOfMoreThan2To32SectorsIsNotSupported) {
  struct Case {
    uint64_t sectors;
    int identified;
  };
  const Case cases[] = {
      {uint64_t{1} << 32, 0},
      {(uint64_t{1} << 32) + 1, kHostNotSupported},
      {uint64_t{1} << 33, kHostNotSupported},  // 4 TiB
  };
  Load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sectors);
    const auto big = scratch_.MakeImage("big.img", c.sectors * kSectorBytes);
    map_.Link('f', big);
    ASSERT_EQ(context_->ReopenCardContext(kDriveF, 0), 0);
    CardIdentity identity;
    EXPECT_EQ(context_->IdentifyCard(identity), c.identified);
    if (c.identified == 0) {
      EXPECT_EQ(identity.userSectors, 0xFFFFFFFFu);
    } else {
      const auto data = SectorPattern(1, 7);
      std::vector<uint8_t> read(kSectorBytes);
      EXPECT_EQ(context_->WriteSectors(data.data(), 1, 0), kHostNotSupported);
      EXPECT_EQ(context_->ReadSectors(read.data(), 1, 0), kHostNotSupported);
      EXPECT_EQ(AllocatedBlocks(big), 0u);
    }
    EXPECT_EQ(context_->CloseCardContext(), 0);
    std::filesystem::remove(big);
  }
}

TEST_P(ImageCardTest, AnImageThatRefusesWritingIsAWriteProtectedCard) {
  ASSERT_TRUE(testing::SetWriteRefused(image_, true));
  Open();
  uint32_t status = 0;
  EXPECT_EQ(context_->CheckCardStatus(status), 0);
  EXPECT_EQ(status, uint32_t{SDHOST_CARD_PRESENT | SDHOST_CARD_WRITE_PROTECTED});
  const auto data = SectorPattern(1, 3);
  EXPECT_EQ(context_->WriteSectors(data.data(), 1, 0), ReadOnlyRefusal());
  std::vector<uint8_t> read(kSectorBytes);
  EXPECT_EQ(context_->ReadSectors(read.data(), 1, 0), 0);
}

TEST_P(ImageCardTest, TheCardStatusFollowsTheDriveMap) {
  Open();
  uint32_t status = 0;
  EXPECT_EQ(context_->CheckCardStatus(status), 0);
  EXPECT_EQ(status, uint32_t{SDHOST_CARD_PRESENT});

  map_.Link('e', scratch_.Path() / "no-card.img");  // the drive is there, its medium is not
  EXPECT_EQ(context_->CheckCardStatus(status), 0);
  EXPECT_EQ(status, 0u);

  map_.Unlink('e');  // no such drive
  EXPECT_EQ(context_->CheckCardStatus(status), kHostOpenFailed);
}

// The program writes each link with a target free of links; a link anywhere else may have been put
// there by someone else since, to lead the card's writes to another file or disk.
TEST_P(ImageCardTest, OnlyTheDriveLinkItselfIsFollowed) {
  const auto other = scratch_.MakeImage("other.img", kImageBytes);
  std::filesystem::remove(image_);
  std::filesystem::create_symlink(other, image_);
  std::filesystem::create_directory_symlink(scratch_.Path(), scratch_.Path() / "linked-folder");
  const std::filesystem::path viaLinkedFolder = scratch_.Path() / "linked-folder" / "other.img";

  Load();
  for (const std::filesystem::path& target : {image_, viaLinkedFolder}) {
    SCOPED_TRACE(target);
    map_.Link('e', target);
    EXPECT_FALSE(context_->OpenCardContext(kDriveE, 0));
    uint32_t status = 0;
    EXPECT_EQ(context_->CheckCardStatus(status), 0);
    EXPECT_EQ(status, 0u);  // no card the library may use
  }
  EXPECT_EQ(ReadFileBytes(other, 0, kSectorBytes), std::vector<uint8_t>(kSectorBytes, 0));
}

// Links in a map directory that others may write are not the program's.
TEST_P(ImageCardTest, AMapDirectoryOthersMayWriteNamesNoDrive) {
  std::filesystem::permissions(map_.Directory(), std::filesystem::perms::others_write,
                               std::filesystem::perm_options::add);
  Load();
  EXPECT_FALSE(context_->OpenCardContext(kDriveE, 0));
  uint32_t status = 0;
  EXPECT_EQ(context_->CheckCardStatus(status), kHostOpenFailed);
}

TEST_P(ImageCardTest, SeveralContextsWorkSideBySide) {
  Open();
  const auto second = scratch_.MakeImage("second.img", kImageBytes);
  map_.Link('f', second);
  CardContext other(*selector_);
  ASSERT_TRUE(other.OpenCardContext(kDriveF, 0));
  EXPECT_NE(other.Handle(), context_->Handle());

  const auto forE = SectorPattern(1, 10);
  const auto forF = SectorPattern(1, 20);
  ASSERT_EQ(context_->WriteSectors(forE.data(), 1, 5), 0);
  ASSERT_EQ(other.WriteSectors(forF.data(), 1, 5), 0);
  EXPECT_EQ(other.CloseCardContext(), 0);
  EXPECT_EQ(other.CloseCardContext(), kHostBadHandle);  // that handle is no more
  ASSERT_EQ(context_->WriteSectors(forE.data(), 1, 6), 0);
  ASSERT_EQ(context_->FinishWrites(), 0);  // the open's second write may still be in flight

  EXPECT_EQ(ReadFileBytes(image_, At(5), kSectorBytes), forE);
  EXPECT_EQ(ReadFileBytes(image_, At(6), kSectorBytes), forE);
  EXPECT_EQ(ReadFileBytes(second, At(5), kSectorBytes), forF);
}

// After an open's first write, writes stay in flight. One the card refuses is reported once: at once
// when it is the open's first, else by a later write or by the close; the writes around it land.
TEST_P(ImageCardTest, ARefusedWriteIsReportedOnceAndTheOthersLand) {
  constexpr uint32_t kChunk = 256;
  constexpr uint32_t kChunks = kSectors / kChunk;
  constexpr uint32_t kLastChunk = (kChunks - 1) * kChunk;
  struct Case {
    uint32_t refused;  // the sector the card refuses to write
    uint32_t landed;   // the first sector of a chunk far from it
  };
  const Case cases[] = {
      {100, kLastChunk},      // in the first write
      {5000, kLastChunk},     // while others are in flight
      {kLastChunk + 10, 0},   // in the last write: told by it or by the close
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    FaultPlan plan("write-refused=" + std::to_string(c.refused) + ":0x610");
    WriteFileBytes(image_, 0, std::vector<uint8_t>(kImageBytes, 0));
    Open(testing::TestLibraryFolder("faultplan"));
    std::vector<std::pair<uint32_t, int>> reports;  // call, status
    for (uint32_t chunk = 0; chunk < kChunks; ++chunk) {
      const auto data = SectorPattern(kChunk, static_cast<uint8_t>(chunk + 1));
      if (const int status = context_->WriteSectors(data.data(), kChunk, chunk * kChunk); status != 0) {
        reports.emplace_back(chunk, status);
      }
    }
    if (const int status = context_->CloseCardContext(); status != 0) reports.emplace_back(kChunks, status);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].second, kHostIoError);
    EXPECT_GE(reports[0].first, c.refused / kChunk);
    if (c.refused < kChunk) {
      EXPECT_EQ(reports[0].first, 0u);
    }
    EXPECT_EQ(ReadFileBytes(image_, At(c.refused), kSectorBytes), std::vector<uint8_t>(kSectorBytes, 0));
    EXPECT_EQ(ReadFileBytes(image_, At(c.landed), kSectorBytes),
              SectorPattern(1, static_cast<uint8_t>(c.landed / kChunk + 1)));
    context_.reset();  // the next case starts the library afresh, with its own plan
    selector_.reset();
    loader_.reset();
  }
}

// Reads see the writes before them, and a sector written twice keeps the later bytes.
TEST_P(ImageCardTest, ReadsSeeWritesInFlightInTheirOrder) {
  Open();
  constexpr uint32_t kChunk = 256;
  const auto first = SectorPattern(kSectors / 2, 1);
  for (uint32_t sector = 0; sector < kSectors / 2; sector += kChunk) {
    const uint32_t count = std::min(kChunk, kSectors / 2 - sector);
    ASSERT_EQ(context_->WriteSectors(first.data() + At(sector), count, sector), 0);
  }
  const auto again = SectorPattern(1, 99);
  ASSERT_EQ(context_->WriteSectors(again.data(), 1, 300), 0);
  std::vector<uint8_t> read(first.size());
  ASSERT_EQ(context_->ReadSectors(read.data(), kSectors / 2, 0), 0);
  auto expected = first;
  std::copy(again.begin(), again.end(), expected.begin() + static_cast<std::ptrdiff_t>(At(300)));
  EXPECT_EQ(read, expected);
  ASSERT_EQ(context_->CloseCardContext(), 0);
  EXPECT_EQ(ReadFileBytes(image_, 0, expected.size()), expected);
}

TEST_P(ImageCardTest, APlannedCardStopsAnsweringAfterItsWrites) {
  FaultPlan plan("gone-after-writes=3");
  Open(testing::TestLibraryFolder("faultplan"));
  const auto data = SectorPattern(1, 1);
  for (uint32_t sector = 0; sector < 3; ++sector) EXPECT_EQ(context_->WriteSectors(data.data(), 1, sector), 0);
  EXPECT_EQ(context_->WriteSectors(data.data(), 1, 3), kHostCardGone);
  CardIdentity identity;
  EXPECT_EQ(context_->IdentifyCard(identity), kHostCardGone);
  uint32_t status = 0;
  EXPECT_EQ(context_->CheckCardStatus(status), 0);
  EXPECT_EQ(status, 0u);
}

// Data the card was given but lost by the flush at the close is a failed run, never a finished one.
TEST_P(ImageCardTest, AFlushThatFailsAtTheCloseIsReportedByTheClose) {
  FaultPlan plan("flush-fails=1");
  Open(testing::TestLibraryFolder("faultplan"));
  const auto data = SectorPattern(1, 2);
  ASSERT_EQ(context_->WriteSectors(data.data(), 1, 5), 0);
  EXPECT_EQ(context_->CloseCardContext(), kHostIoError);
}

INSTANTIATE_TEST_SUITE_P(BothVariants, ImageCardTest,
                         ::testing::Values(LibraryVariant::Primary, LibraryVariant::Alternate),
                         testing::VariantName);

// The erase entry exists only in the Alternate file.
class ImageEraseTest : public ImageCardTest {
 protected:
  DDEraseFn Erase() const { return selector_->Entries().erase; }
  uint32_t Handle() const { return context_->Handle(); }
};

TEST_P(ImageEraseTest, ErasedSectorsReadBackAsZerosAndNothingAroundThemChanges) {
  Open();
  const auto full = SectorPattern(kSectors, 7);
  WriteFileBytes(image_, 0, full);

  ASSERT_EQ(Erase()(8, 8192 + 7, Handle()), 0);
  std::vector<uint8_t> read(8194 * kSectorBytes);
  ASSERT_EQ(context_->ReadSectors(read.data(), 8194, 7), 0);
  EXPECT_TRUE(std::equal(read.begin(), read.begin() + kSectorBytes, full.begin() + At(7)));
  EXPECT_TRUE(std::all_of(read.begin() + kSectorBytes, read.end() - kSectorBytes, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(read.end() - kSectorBytes, read.end(), full.begin() + At(8200)));

  EXPECT_EQ(Erase()(kSectors - 1, kSectors - 1, Handle()), 0);  // a unit of one sector at the end
  EXPECT_EQ(Erase()(10, 9, Handle()), kHostOutOfRange);
  EXPECT_EQ(Erase()(0, kSectors, Handle()), kHostOutOfRange);
  EXPECT_EQ(Erase()(0, 0xFFFFFFFF, Handle()), kHostOutOfRange);
  EXPECT_EQ(std::filesystem::file_size(image_), kImageBytes);
}

TEST_P(ImageEraseTest, APlannedRefusalStopsOneUnit) {
  FaultPlan plan("erase-refused=1:0x610");
  Open(testing::TestLibraryFolder("faultplan"));
  EXPECT_EQ(Erase()(0, 8191, Handle()), 0);
  EXPECT_EQ(Erase()(8192, 16383, Handle()), kHostIoError);
  EXPECT_EQ(Erase()(16384, kSectors - 1, Handle()), 0);
}

INSTANTIATE_TEST_SUITE_P(Alternate, ImageEraseTest, ::testing::Values(LibraryVariant::Alternate),
                         testing::VariantName);

TEST(RetryFile, TriesAWriteTheMediumFailedAFewTimes) {
  struct Case {
    bool retryMode;
    const char* plan;
    int result;
  };
  const Case cases[] = {
      {false, "write-flaky=10:1", kHostIoError},
      {true, "write-flaky=10:2", 0},
      {true, "write-flaky=10:3", kHostIoError},
  };
  testing::ScratchDir scratch;
  testing::TestDriveMap map(scratch);
  const auto image = scratch.MakeImage("card.img", kImageBytes);
  map.Link('e', image);
  const auto data = SectorPattern(1, 33);
  for (const auto& c : cases) {
    FaultPlan plan(c.plan);
    platform::LinuxLibraryLoader loader(testing::TestLibraryFolder("faultplan"));
    LibrarySelector selector(loader, c.retryMode);
    CardContext context(selector);
    ASSERT_EQ(selector.LoadPrimaryVariant(), 2);
    ASSERT_TRUE(context.OpenCardContext(kDriveE, kModeFormat));
    EXPECT_EQ(context.WriteSectors(data.data(), 1, 10), c.result) << c.plan;
    EXPECT_EQ(context.CloseCardContext(), 0);
  }
  EXPECT_EQ(ReadFileBytes(image, At(10), kSectorBytes), data);
}

// The library and the platform layer find a drive's link by the same rule, here its fallback.
TEST(DriveMapRule, TheLibraryFindsADriveWhereThePlatformPutsIt) {
  testing::ScratchDir scratch;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedRuntime = runtime == nullptr ? "" : runtime;
  ::unsetenv("CARDWRIGHT_DOSDEVICES");
  ::setenv("XDG_RUNTIME_DIR", scratch.Path().c_str(), 1);
  const std::filesystem::path image = scratch.MakeImage("card.img", kImageBytes);
  const platform::UniqueFd directory(DriveMapOpenDirectory(platform::DriveMapDirectory().c_str(), 1));
  const platform::UniqueFd card(CardOpen(image.c_str(), O_RDONLY));
  char identity[CARD_IDENTITY_BYTES];
  ASSERT_TRUE(directory.Valid() && card.Valid() && CardIdentityOf(card.Get(), identity, sizeof identity) != 0);
  ASSERT_NE(DriveMapWriteLetter(directory.Get(), 'e', image.c_str(), identity, 0), 0);

  platform::LinuxLibraryLoader loader;
  LibrarySelector selector(loader, false);
  CardContext context(selector);
  ASSERT_EQ(selector.LoadPrimaryVariant(), 2);
  EXPECT_TRUE(context.OpenCardContext(kDriveE, 0));
  EXPECT_EQ(context.CloseCardContext(), 0);
  ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
}

TEST(DriveNumberOf, TakesTheLetterOfTheRootPath) {
  struct Case {
    std::string root;
    uint16_t number;
  };
  const Case cases[] = {{"A:\\", 1}, {"e:\\", 5}, {"Z:", 26}, {"z", 26}, {"1:\\", 0}, {"@:\\", 0},
                        {"[:\\", 0}, {"`:\\", 0}, {"{:\\", 0}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(DriveNumberOf(c.root), c.number) << c.root;
}

}  // namespace
}  // namespace cardwright
