// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cardwright/format/progress_sink.h"
#include "cardwright/resources/program_resources.h"

namespace cardwright {

// A progress window for tests: the Qt window is not part of these builds, so this one records what
// would be drawn, and its pump runs a script in place of the user's clicks and the system's events.
class RecordingSink final : public ProgressSink {
 public:
  using Pump = std::function<void(RecordingSink&)>;
  explicit RecordingSink(RunState& run, Pump pump = {}) : ProgressSink(run, EnglishTexts()), pump_(std::move(pump)) {}

  static const ResourceModule& EnglishTexts() {
    static const ProgramResources english;
    return english;
  }

  void Create(const ProgressTexts& texts) override {
    created = texts;
    ++creates;
    open = true;
  }
  void Close() override {
    ++closes;
    open = false;
  }
  void SetLineText(ProgressLine line, const std::string& text) override { lines.emplace_back(line, text); }
  void PumpMessages() override {
    ++pumps;
    if (pump_) pump_(*this);
  }

  std::vector<std::string> TextsOf(ProgressLine line) const {
    std::vector<std::string> texts;
    for (const auto& [shown, text] : lines) {
      if (shown == line) texts.push_back(text);
    }
    return texts;
  }

  ProgressTexts created;
  int creates = 0;
  int closes = 0;
  int pumps = 0;
  bool open = false;
  std::vector<std::pair<ProgressLine, std::string>> lines;

 private:
  Pump pump_;
};

}  // namespace cardwright
