// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace cardwright::cli {

// What a batch does on each card: the command's one-card run, and how the batch asks and tells.
struct BatchCommand {
  std::string verb;                    // "format", "check": in the question and its messages
  std::vector<std::string> questions;  // asked once for all the cards, after the line naming each
  int declined = 1;                    // the exit status when the user says no, or cannot be asked
  // The command on the card of `drive` ("E:"), asking nothing, in the card's own process: its standard
  // output and error go to the batch, `feed` takes its records (batch_feed.h). Returns its exit status.
  std::function<int(const std::string& drive, std::FILE* in, std::FILE* feed)> runOne;
  // What became of a card whose run ended by itself, in a word or two, from its status and outcome.
  std::function<std::string(int status, const nlohmann::ordered_json& outcome)> result;
  // The card's message where the run gave none of its own; empty for none.
  std::function<std::string(const nlohmann::ordered_json& outcome)> message;
  // The worse of two cards' exit statuses: the batch ends with the worst.
  std::function<int(int a, int b)> worse;
};

// Which cards, and how the batch shows them.
struct BatchOptions {
  std::vector<std::string> targets;
  std::vector<std::string> cards;  // --card PATH: more drives
  bool all = false;                // every drive the drive list shows
  uint32_t jobs = 0;               // runs at a time; 0: all
  bool yes = false;
  bool json = false;
  bool quiet = false;
};

// Runs `command` on several cards at once: one question names every card, then each card is the one
// target of the command's run in a process of its own, with its own exclusive hold and host library,
// at most `jobs` at a time. A card that fails or is refused ends only its own run; Ctrl-C stops them
// all, and each says what it wrote. Returns 0 when every card's run returned 0, else the worst status
// of a card (WorseStatus).
int RunBatch(const BatchCommand& command, const BatchOptions& options, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace cardwright::cli
