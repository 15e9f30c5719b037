// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <deque>
#include <utility>
#include <map>
#include <string>
#include <vector>

#include "cardwright/platform/volume_control.h"

namespace cardwright::platform {

// For tests: a volume control whose answers are scripted and whose calls are recorded, for the
// refusals a real system gives only by chance and for the volume families this build never runs on.
// Every request succeeds unless a script says otherwise; handles count up from 100.
class FakeVolumeControl final : public VolumeControl {
 public:
  enum class Op { Open, Lock, Dismount, Unlock, Close };
  struct Call {
    Op op;
    int argument;  // the drive number for Open, the handle for the others
    bool operator==(const Call&) const = default;
  };

  // The next answers of op, in order; after them, op succeeds again.
  void Script(Op op, std::deque<bool> answers) { scripts_[op] = std::move(answers); }
  // What a refused Dismount reports as still mounted.
  void ScriptMountsLeft(std::vector<std::string> points) { mountsLeft_ = std::move(points); }
  const std::vector<Call>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }

  int Open(int driveNumber) override {
    calls_.push_back({Op::Open, driveNumber});
    return Answer(Op::Open) ? nextHandle_++ : -1;
  }
  bool Lock(int handle) override { return Record(Op::Lock, handle); }
  bool Dismount(int handle, std::vector<std::string>& stillMounted) override {
    const bool done = Record(Op::Dismount, handle);
    stillMounted = done ? std::vector<std::string>{} : mountsLeft_;
    return done;
  }
  bool Unlock(int handle) override { return Record(Op::Unlock, handle); }
  void Close(int handle) override { calls_.push_back({Op::Close, handle}); }

 private:
  bool Answer(Op op) {
    auto& script = scripts_[op];
    if (script.empty()) return true;
    const bool answer = script.front();
    script.pop_front();
    return answer;
  }
  bool Record(Op op, int handle) {
    calls_.push_back({op, handle});
    return Answer(op);
  }

  std::map<Op, std::deque<bool>> scripts_;
  std::vector<Call> calls_;
  std::vector<std::string> mountsLeft_;
  int nextHandle_ = 100;
};

}  // namespace cardwright::platform
