// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cardwright/format/capacity_check.h"
#include "cardwright/format/keyed_hash.h"
#include "cardwright/platform/unique_fd.h"

namespace cardwright::cli {

// The card a journal was made for, as the drive map records it.
struct JournalCard {
  std::string identity;  // the drive map's identity of the card
  std::string path;      // its device or image file
  uint32_t sectors = 0;
};

// What a check that keeps the card's data overwrites, kept through a crash: a file in the user's
// state folder, mode 0600, with the card it was made for, the check's stamp key, every range the
// check read before writing and a checksum over all of it. It is written under a temporary name and
// takes its own name only once it is whole and on disk, so a journal under its name is never a
// half-written one; a cut-short or changed file is refused.
class CheckJournal final : public SavedRanges {
 public:
  // A journal for a check of `card` with `key`; its file is created by the first Keep.
  CheckJournal(JournalCard card, const StampKey& key);
  // The journal at `path`, whole and unchanged; null with `why` set otherwise.
  static std::unique_ptr<CheckJournal> Open(const std::string& path, std::string& why);
  // A journal never sealed leaves no file behind.
  ~CheckJournal() override;
  CheckJournal(const CheckJournal&) = delete;
  CheckJournal& operator=(const CheckJournal&) = delete;

  int Keep(const SectorRange& range, const uint8_t* bytes) override;
  int Seal() override;
  std::size_t Count() const override { return records_.size(); }
  SectorRange Range(std::size_t index) const override { return records_[index].range; }
  int Load(std::size_t index, uint8_t* bytes) override;

  // Removes the file, once the card holds again what it kept: true, or false with `error` set.
  bool Remove(std::string& error);

  // Whether the journal is whole and under its own name.
  bool Sealed() const { return sealed_; }
  const JournalCard& Card() const { return card_; }
  const StampKey& Key() const { return key_; }
  // Where the journal is, once it has a file; where it will be before.
  const std::string& Path() const { return path_; }
  // Why Keep or Seal failed.
  const std::string& Error() const { return error_; }

 private:
  struct Record {
    SectorRange range;
    uint64_t offset;  // of the range's bytes in the file
  };

  CheckJournal() = default;
  bool Create();
  bool Append(const void* data, std::size_t bytes);
  bool Flush();
  bool Fail(const std::string& what);

  JournalCard card_;
  StampKey key_;
  std::string path_;
  std::string partPath_;
  platform::UniqueFd fd_;
  bool sealed_ = false;
  std::vector<Record> records_;
  std::vector<uint8_t> pending_;  // bytes not yet written to the file
  uint64_t written_ = 0;          // bytes in the file and pending
  std::optional<KeyedHasher> checksum_;
  std::string error_;
};

// The folder journals go to: $XDG_STATE_HOME/cardwright, else ~/.local/state/cardwright.
std::string JournalFolder();

// The journals in the folder made for `card` (the same identity, or the same path and size), the
// newest first: the order in which they are put back.
std::vector<std::string> JournalsFor(const JournalCard& card);

}  // namespace cardwright::cli
