// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace cardwright {

// Where the program's texts come from. A text is looked up at the moment it is shown, never kept.
class ResourceModule {
 public:
  virtual ~ResourceModule() = default;
  // The text of `id`, or an empty text when the module does not hold it.
  virtual std::string LoadString(int id) const = 0;
};

}  // namespace cardwright
