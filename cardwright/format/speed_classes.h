// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "cardwright/engine/sd_registers.h"
#include "cardwright/format/speed_test.h"

namespace cardwright {

// The four families of classes a card's label may carry.
enum class ClassFamily { Speed, Uhs, Video, Application };

// What a class promises: a sequential write speed that every allocation unit keeps (1 MB/s is
// 1,000,000 bytes a second), and for the application classes random 4 KiB reads and writes a second.
struct SpeedClass {
  std::string_view name;  // as the label prints it: "C10", "U3", "V30", "A2"
  ClassFamily family;
  double writeMegabytes;
  uint32_t readIops;   // 0 for the classes of sequential writing
  uint32_t writeIops;
};

// Every class, families in the order above, the lowest class of each family first.
const std::vector<SpeedClass>& AllSpeedClasses();

// The class of that name, in any letter case; nothing for a name no class has.
const SpeedClass* FindSpeedClass(std::string_view name);

// The classes the card's SD status claims; a reserved code claims nothing.
std::vector<const SpeedClass*> ClaimedSpeedClasses(const SdStatus& status);

enum class Judgement { Met, NotMet, Undetermined };

// Which figure a requirement is held against.
enum class SpeedFigure { SequentialWrite, RandomRead, RandomWrite };

// One requirement of a class against what was measured: for sequential writing the slowest
// allocation unit (and the median, for the report), for the random figures the operations a second.
struct RequirementCheck {
  SpeedFigure figure;
  double required = 0;
  double measured = 0;
  double median = 0;  // sequential writing only
  Judgement judgement = Judgement::Undetermined;
};

// Where the program learnt that the card should have a class.
enum class ClassSource { Card, Label };

struct ClassVerdict {
  const SpeedClass* speedClass = nullptr;
  ClassSource source = ClassSource::Card;
  std::vector<RequirementCheck> checks;
  Judgement judgement = Judgement::Undetermined;  // met when every check is, not met when one is not
};

// A figure is met only from a phase that ran its whole length; one below the requirement is not met
// however long it ran; otherwise (a card too small, or a phase cut short) it stays undetermined.
ClassVerdict JudgeSpeedClass(const SpeedClass& speedClass, ClassSource source, const SpeedFigures& figures);

// The highest class of each family that the figures meet, for a card that claims none.
std::vector<const SpeedClass*> HighestClassesMet(const SpeedFigures& figures);

}  // namespace cardwright
