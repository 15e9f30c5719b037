// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "cardwright/device/write_record.h"
#include "cardwright/engine/label_rewrite.h"
#include "cardwright/resources/resource_module.h"

namespace cardwright {

// What the card holds after a run that stopped or failed, told from what the run asked the card to
// write and nothing else: nothing, the label or housekeeping step it was stopped in, or up to which
// sector the card changed and which step wrote that far. A run that failed after its last step (the
// final flush) cannot vouch for its file system, so only a stop is told as a step.
std::string WrittenStateText(const ResourceModule& texts, const WriteRecord& written, bool stopped);

// Why the label could not be written, as the end of the message that says so.
std::string LabelFailureReason(const ResourceModule& texts, const LabelWriteResult& result);

// Why a step failed on the card, from the card's status.
std::string CardFailureReason(const ResourceModule& texts, int cardStatus);

}  // namespace cardwright
