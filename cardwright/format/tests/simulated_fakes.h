// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cardwright/format/capacity_verdict.h"
#include "cardwright/format/tests/fake_card.h"

namespace cardwright {

// A simulated card and what a capacity check must find on it.
struct FakeCase {
  std::string name;
  FakeModel model;
  CapacityVerdictKind kind;
  uint32_t modulo;                  // exact; 0 when nothing wraps
  std::optional<uint32_t> realEnd;  // where the flash that holds ends; the verdict may fall short by the spacing
};

// Every kind of counterfeit we know of, and genuine cards with the caches they may have. A loss fake
// with stale reads is a card that held an earlier run's stamps before its writes began to vanish.
std::vector<FakeCase> SimulatedFakes();

// The card of `fake`, ready to be checked: a card with stale reads first gets an earlier run's stamps.
std::unique_ptr<FakeCard> PrepareFake(const FakeCase& fake);

}  // namespace cardwright
