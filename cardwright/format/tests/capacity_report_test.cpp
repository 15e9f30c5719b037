// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/capacity_report.h"

#include <gtest/gtest.h>

#include "cardwright/device/host_status.h"

namespace cardwright {
namespace {

CapacityVerdict Verdict(CapacityVerdictKind kind, uint32_t usable, uint32_t modulo, uint32_t firstBad) {
  CapacityVerdict verdict;
  verdict.kind = kind;
  verdict.cardSectors = 125'000'000;
  verdict.usableSectors = usable;
  verdict.moduloSectors = modulo;
  verdict.firstBadSector = firstBad;
  return verdict;
}

// Each verdict names the facts a user acts on: the claimed and the real size, the wrap, the loss.
TEST(CapacityReport, VerdictsInPlainWords) {
  CapacityVerdict genuine = Verdict(CapacityVerdictKind::Genuine, 125'000'000, 0, 125'000'000);
  genuine.usableExact = true;
  EXPECT_EQ(CapacityVerdictText(genuine),
            "The card is genuine: every sample of its 64.0 GB (125000000 sectors) kept what was written.");

  CapacityVerdict wrap = Verdict(CapacityVerdictKind::Fake, 16'777'216, 16'777'216, 125'000'000);
  wrap.usableExact = true;
  EXPECT_EQ(CapacityVerdictText(wrap),
            "This card is fake: it claims 64.0 GB (125000000 sectors) but only the first 8.5 GB (16777216 sectors) "
            "keep what is written.\nIts addresses wrap every 16777216 sectors (8.5 GB): data written beyond that "
            "overwrites data written earlier.");

  CapacityVerdict loss = Verdict(CapacityVerdictKind::Fake, 14'000'000, 0, 14'100'000);
  loss.sectorsByClass[static_cast<int>(StampClass::Ones)] = 40;
  loss.sectorsByClass[static_cast<int>(StampClass::Zeros)] = 8;
  EXPECT_NE(CapacityVerdictText(loss).find("Writes from sector 14100000 on are lost. They read back as 0xFF bytes. "
                                           "The real size may be up to 32 MiB larger than shown."),
            std::string::npos)
      << CapacityVerdictText(loss);

  CapacityVerdict unreadable = Verdict(CapacityVerdictKind::Unreadable, 9'000'000, 0, 9'000'008);
  unreadable.unreadable = {{9'000'008, 8}, {70'000'000, 8}};
  EXPECT_EQ(CapacityVerdictText(unreadable),
            "The card is unreadable above sector 9000008 (4.6 GB): reads failed in 2 places (sectors 9000008-9000015 "
            "and 70000000-70000007). Nothing read back was lost or misplaced.\n"
            "The first 4.6 GB (9000000 sectors) read and write back right.");
}

// What the user does next is in the text: the command that formats a fake to what it keeps, and the
// flush size that rules out a larger cache; failed writes are named as such.
TEST(CapacityReport, VerdictsNameTheNextCommand) {
  CapacityVerdict genuine = Verdict(CapacityVerdictKind::Genuine, 125'000'000, 0, 125'000'000);
  genuine.flushSectors = 65'536;
  EXPECT_EQ(CapacityVerdictText(genuine, "E:"),
            "The card is genuine: every sample of its 64.0 GB (125000000 sectors) kept what was written.\n"
            "A write cache in the card of 32 MiB or more (1/1907 of its size) could still hide lost writes from this "
            "check. To rule out caches smaller than 256 MiB, run: cardwright-cli check --flush 256M E:");

  CapacityVerdict loss = Verdict(CapacityVerdictKind::Fake, 14'000'000, 0, 14'100'000);
  EXPECT_NE(CapacityVerdictText(loss, "/tmp/my card.img")
                .find("\nTo use the 7.1 GB it keeps, format the card to that size (what it holds is lost): "
                      "cardwright-cli format --fit '/tmp/my card.img'"),
            std::string::npos);

  CapacityVerdict failed = Verdict(CapacityVerdictKind::Unreadable, 1'000, 0, 2'048);
  failed.failedWrites = {{2'048, 2'048}};
  failed.sectorsByClass[static_cast<int>(StampClass::Alias)] = 3;
  EXPECT_EQ(CapacityVerdictText(failed),
            "The card is unreadable above sector 2048 (1.0 MB): writes failed twice in 1 place (sectors 2048-4095). "
            "Some places that could be read did not keep what was written, but with writes failing that says nothing "
            "sure about the card's size.\nThe first 512.0 kB (1000 sectors) read and write back right.");
}

TEST(CapacityReport, ChecksWithoutAVerdictSayWhy) {
  EXPECT_EQ(CapacityCheckFailureText(capacity_check::kCancelled), "The capacity check was cancelled; there is no verdict.");
  EXPECT_EQ(CapacityCheckFailureText(kHostWriteProtected), "The card is write-protected; the capacity check needs to write.");
  EXPECT_EQ(CapacityCheckFailureText(kHostCardGone), "The card is no longer there.");
  EXPECT_EQ(CapacityCheckFailureText(0x613), "The capacity check failed (status 0x613).");
}

}  // namespace
}  // namespace cardwright
