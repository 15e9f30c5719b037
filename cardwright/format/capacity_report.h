// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "cardwright/format/capacity_check.h"

// Every text the capacity check, its journal and its restore show, in one place.
namespace cardwright {

// The verdict in plain words, with the size the card really has and what a cache could still hide.
// `target` names the card in the commands the text suggests ("E:" or a path); empty: none.
std::string CapacityVerdictText(const CapacityVerdict& verdict, const std::string& target = {});

// Why a check ended without a verdict: `status` is what the check (or the steps that took the card
// for it) returned, not 0.
std::string CapacityCheckFailureText(int status);

// The name of a verdict kind for machines: "genuine", "fake" or "unreadable".
const char* CapacityVerdictName(CapacityVerdictKind kind);

// The verdict on a card that a format laid out at `fittedSectors`, the size it keeps.
std::string FittedFormatText(const CapacityVerdict& verdict, uint32_t fittedSectors);

// The command that formats the card to the size it keeps.
std::string FitCommand(const std::string& target);

// A command-line word for `text`, quoted for a POSIX shell where it needs to be.
std::string ShellWord(const std::string& text);

// "Checking capacity: writing stamps": the phase.
std::string CheckPhaseText(CheckPhase phase);
// "Checking capacity: writing stamps  42%": the phase and how far it got.
std::string CapacityCheckProgressText(CheckPhase phase, uint64_t done, uint64_t total);

// What putting the card's data back came to; `journal` is where the saved data stays when the
// restore could not be verified.
std::string RestoreOutcomeText(const RestoreOutcome& outcome, const std::string& journal);

// The question before a check.
std::string CheckQuestion(const std::string& drive, bool destructive);

// The command line's words around a check and a restore.
std::string CheckLibraryMissingText();
std::string CheckCardNotOpenedText(const std::string& drive);
std::string NoTerminalText(bool restore);
std::string CheckDeclinedText();
std::string CheckStoppedText(const std::string& signal);
std::string RestoreQuestion(const std::string& journal, const std::string& drive);
std::string RestoreDeclinedText();

// Journal messages. `journal` is the file's path.
std::string JournalNotRemovedText(const std::string& journal, const std::string& reason);
std::string JournalNotWrittenText(const std::string& journal, const std::string& reason);
std::string JournalOfferText(const std::string& journal);
std::string JournalLeftText(const std::string& journal);
std::string JournalRefusedText(const std::string& journal, const std::string& why);
inline constexpr const char* kJournalCutShort = "the file is cut short";
inline constexpr const char* kJournalChanged = "its contents were changed after it was written";
inline constexpr const char* kJournalNotOne = "it is not a capacity check journal";
std::string JournalOtherCardText(const std::string& card);
std::string JournalNoTargetText();

}  // namespace cardwright
