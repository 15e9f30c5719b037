// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/speed_classes.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace cardwright {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// The class of `family` whose number is `number` ("C" 10, "U" 3 ...), if there is one.
const SpeedClass* ClassNumbered(char letter, int number) {
  if (number <= 0) return nullptr;
  // Appended rather than joined with +: GCC 12 takes that insert for an overlapping copy (-Wrestrict).
  std::string name(1, letter);
  name += std::to_string(number);
  return FindSpeedClass(name);
}

Judgement Judge(double measured, double required, PhaseExtent extent, bool measuredAnything) {
  if (!measuredAnything) return Judgement::Undetermined;
  if (measured < required) return Judgement::NotMet;
  return extent == PhaseExtent::Full ? Judgement::Met : Judgement::Undetermined;
}

}  // namespace

const std::vector<SpeedClass>& AllSpeedClasses() {
  static const std::vector<SpeedClass> kClasses = {
      {"C2", ClassFamily::Speed, 2, 0, 0},         {"C4", ClassFamily::Speed, 4, 0, 0},
      {"C6", ClassFamily::Speed, 6, 0, 0},         {"C10", ClassFamily::Speed, 10, 0, 0},
      {"U1", ClassFamily::Uhs, 10, 0, 0},          {"U3", ClassFamily::Uhs, 30, 0, 0},
      {"V6", ClassFamily::Video, 6, 0, 0},         {"V10", ClassFamily::Video, 10, 0, 0},
      {"V30", ClassFamily::Video, 30, 0, 0},       {"V60", ClassFamily::Video, 60, 0, 0},
      {"V90", ClassFamily::Video, 90, 0, 0},       {"A1", ClassFamily::Application, 10, 1500, 500},
      {"A2", ClassFamily::Application, 10, 4000, 2000},
  };
  return kClasses;
}

const SpeedClass* FindSpeedClass(std::string_view name) {
  for (const SpeedClass& c : AllSpeedClasses()) {
    if (SameName(c.name, name)) return &c;
  }
  return nullptr;
}

std::vector<const SpeedClass*> ClaimedSpeedClasses(const SdStatus& status) {
  std::vector<const SpeedClass*> claimed;
  for (const SpeedClass* c : {ClassNumbered('C', status.speedClass), ClassNumbered('U', status.uhsGrade),
                              ClassNumbered('V', status.videoClass), ClassNumbered('A', status.applicationClass)}) {
    if (c != nullptr) claimed.push_back(c);
  }
  return claimed;
}

ClassVerdict JudgeSpeedClass(const SpeedClass& speedClass, ClassSource source, const SpeedFigures& figures) {
  ClassVerdict verdict;
  verdict.speedClass = &speedClass;
  verdict.source = source;
  const RateFigures& write = figures.sequentialWrite;
  verdict.checks.push_back({SpeedFigure::SequentialWrite, speedClass.writeMegabytes, write.minimumMegabytes,
                            write.medianMegabytes,
                            Judge(write.minimumMegabytes, speedClass.writeMegabytes, write.extent, write.units > 0)});
  const auto random = [&](SpeedFigure figure, uint32_t required, const IopsFigures& measured) {
    if (required == 0) return;
    verdict.checks.push_back({figure, static_cast<double>(required), measured.iops, 0,
                              Judge(measured.iops, required, measured.extent, measured.operations > 0)});
  };
  random(SpeedFigure::RandomRead, speedClass.readIops, figures.randomRead);
  random(SpeedFigure::RandomWrite, speedClass.writeIops, figures.randomWrite);

  const auto judged = [&verdict](Judgement j) {
    return std::any_of(verdict.checks.begin(), verdict.checks.end(),
                       [j](const RequirementCheck& check) { return check.judgement == j; });
  };
  if (judged(Judgement::NotMet)) {
    verdict.judgement = Judgement::NotMet;
  } else if (!judged(Judgement::Undetermined)) {
    verdict.judgement = Judgement::Met;
  }
  return verdict;
}

std::vector<const SpeedClass*> HighestClassesMet(const SpeedFigures& figures) {
  std::vector<const SpeedClass*> highest;
  for (const ClassFamily family : {ClassFamily::Speed, ClassFamily::Uhs, ClassFamily::Video, ClassFamily::Application}) {
    const SpeedClass* best = nullptr;
    for (const SpeedClass& c : AllSpeedClasses()) {
      if (c.family == family && JudgeSpeedClass(c, ClassSource::Card, figures).judgement == Judgement::Met) best = &c;
    }
    if (best != nullptr) highest.push_back(best);
  }
  return highest;
}

}  // namespace cardwright
