// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace cardwright {

// How a message box looks: an error icon and OK; an information icon and OK; or a warning icon with
// OK and Cancel, Cancel preselected, for a question only OK answers.
enum class MessageStyle { Error, Information, Question };

}  // namespace cardwright
