// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/speed_classes.h"

#include <gtest/gtest.h>

#include <string>

namespace cardwright {
namespace {

std::string Names(const std::vector<const SpeedClass*>& classes) {
  std::string names;
  for (const SpeedClass* c : classes) names += (names.empty() ? "" : " ") + std::string(c->name);
  return names;
}

SpeedFigures Figures(double slowestMegabytes, double readIops, double writeIops, PhaseExtent extent) {
  SpeedFigures f;
  f.sequentialWrite = {256u << 20, 64, 4u << 20, slowestMegabytes, slowestMegabytes, slowestMegabytes, extent};
  f.randomRead = {4096, readIops, extent};
  f.randomWrite = {2048, writeIops, extent};
  return f;
}

TEST(SpeedClasses, NamesAndClaims) {
  EXPECT_EQ(FindSpeedClass("u3"), FindSpeedClass("U3"));
  EXPECT_EQ(FindSpeedClass("C10")->writeMegabytes, 10);
  EXPECT_EQ(FindSpeedClass("A2")->writeIops, 2000u);
  EXPECT_EQ(FindSpeedClass("C8"), nullptr);
  EXPECT_EQ(FindSpeedClass("10"), nullptr);

  SdStatus status;
  status.speedClass = 10;
  status.uhsGrade = 3;
  status.videoClass = 30;
  status.applicationClass = 2;
  EXPECT_EQ(Names(ClaimedSpeedClasses(status)), "C10 U3 V30 A2");
  status = SdStatus{};
  status.speedClass = kReservedClass;
  status.uhsGrade = 1;
  EXPECT_EQ(Names(ClaimedSpeedClasses(status)), "U1");
}

TEST(SpeedClasses, Judgements) {
  struct Case {
    const char* what;
    const char* name;
    SpeedFigures figures;
    Judgement judgement;
  };
  const Case cases[] = {
      {"8 MB/s fails Class 10", "C10", Figures(8, 0, 0, PhaseExtent::Full), Judgement::NotMet},
      {"35 MB/s passes Class 10", "C10", Figures(35, 0, 0, PhaseExtent::Full), Judgement::Met},
      {"8 MB/s fails U3", "U3", Figures(8, 0, 0, PhaseExtent::Full), Judgement::NotMet},
      {"exactly the requirement", "V30", Figures(30, 0, 0, PhaseExtent::Full), Judgement::Met},
      {"fast enough, but on too small a card", "C10", Figures(35, 0, 0, PhaseExtent::SpaceBounded),
       Judgement::Undetermined},
      {"too slow even on a small card", "C10", Figures(8, 0, 0, PhaseExtent::SpaceBounded), Judgement::NotMet},
      {"cut at the time limit", "C2", Figures(0.5, 0, 0, PhaseExtent::TimeLimited), Judgement::NotMet},
      {"A1 with 600 write IOPS", "A1", Figures(35, 5000, 600, PhaseExtent::Full), Judgement::Met},
      {"A2 with 600 write IOPS", "A2", Figures(35, 5000, 600, PhaseExtent::Full), Judgement::NotMet},
      {"A1 too slow in sequence", "A1", Figures(8, 5000, 600, PhaseExtent::Full), Judgement::NotMet},
  };
  for (const Case& c : cases) {
    const ClassVerdict verdict = JudgeSpeedClass(*FindSpeedClass(c.name), ClassSource::Label, c.figures);
    EXPECT_EQ(verdict.judgement, c.judgement) << c.what;
  }
  const ClassVerdict a2 = JudgeSpeedClass(*FindSpeedClass("A2"), ClassSource::Card, Figures(35, 5000, 600, PhaseExtent::Full));
  ASSERT_EQ(a2.checks.size(), 3u);
  EXPECT_EQ(a2.checks[1].judgement, Judgement::Met);     // 5000 of 4000 reads
  EXPECT_EQ(a2.checks[2].judgement, Judgement::NotMet);  // 600 of 2000 writes
}

TEST(SpeedClasses, TheHighestOfEachFamily) {
  EXPECT_EQ(Names(HighestClassesMet(Figures(35, 5000, 600, PhaseExtent::Full))), "C10 U3 V30 A1");
  EXPECT_EQ(Names(HighestClassesMet(Figures(8, 5000, 600, PhaseExtent::Full))), "C6 V6");
  EXPECT_EQ(Names(HighestClassesMet(Figures(95, 5000, 2500, PhaseExtent::Full))), "C10 U3 V90 A2");
  EXPECT_EQ(Names(HighestClassesMet(Figures(1, 100, 10, PhaseExtent::Full))), "");
}

}  // namespace
}  // namespace cardwright
