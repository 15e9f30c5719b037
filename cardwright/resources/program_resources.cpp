// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/resources/program_resources.h"

#include "cardwright/resources/string_table.h"

namespace cardwright {

std::string ProgramResources::LoadString(int id) const {
  return language_ ? language_->LoadString(id) : cardwright::LoadString(id);
}

}  // namespace cardwright
