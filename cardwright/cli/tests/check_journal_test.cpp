// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/check_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cardwright::cli {
namespace {

namespace fs = std::filesystem;

// A state folder of the test's own.
class CheckJournalTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's real name over the X's, so this must be an array that can be
    // changed and not a pointer to a literal.
    char pattern[] = "/tmp/cardwright-journal-XXXXXX";
    root_ = ::mkdtemp(pattern);
    ::setenv("XDG_STATE_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_STATE_HOME");
    // Takes the journals along too, since they are kept below this folder while the variable
    // points to it.
    fs::remove_all(root_);
  }

  // A sealed journal of two ranges for `card`; its path.
  std::string Sealed(const JournalCard& card, uint64_t nonce = 7) {
    CheckJournal journal(card, StampKey{{1, 2}, nonce});
    std::vector<uint8_t> bytes(2048 * kSectorBytes);
    // A pattern that depends on position and nonce, so bytes read from the wrong place are likely
    // to show.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + nonce);
    // Only the first 16 sectors of the buffer belong to this range; the next call uses all 2048.
    EXPECT_EQ(journal.Keep({100, 16}, bytes.data()), 0);
    EXPECT_EQ(journal.Keep({4096, 2048}, bytes.data()), 0);
    EXPECT_EQ(journal.Seal(), 0) << journal.Error();
    // The journal object ends here, but the file stays, because it was sealed.
    return journal.Path();
  }

  static std::vector<char> Bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }
  static void Write(const std::string& path, const std::vector<char>& bytes) {
    // The stream is a temporary, so the file is flushed and closed by the end of the statement and
    // can be opened right after.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::string root_;
  const JournalCard card_{"image 2049 12345", "/tmp/card.img", 1'000'000};
};

TEST_F(CheckJournalTest, ASealedJournalReadsBackWhatWasKept) {
  const std::string path = Sealed(card_);
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(root_) / "cardwright");
  EXPECT_TRUE(path.ends_with(".journal"));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Only the owner may read or write the file, which holds a copy of what was on the card.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Nothing else is left in the folder: the file had another name until it was whole.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(root_) / "cardwright"), fs::directory_iterator{}), 1);

  std::string why;
  const std::unique_ptr<CheckJournal> journal = CheckJournal::Open(path, why);
  ASSERT_TRUE(journal) << why;
  EXPECT_EQ(journal->Card().identity, card_.identity);
  EXPECT_EQ(journal->Card().path, card_.path);
  EXPECT_EQ(journal->Card().sectors, card_.sectors);
  EXPECT_EQ(journal->Key().nonce, 7u);
  // The key was made with the secret {1, 2}, so k1 is its second half.
  EXPECT_EQ(journal->Key().secret.k1, 2u);
  ASSERT_EQ(journal->Count(), 2u);
  EXPECT_EQ(journal->Range(1), (SectorRange{4096, 2048}));
  std::vector<uint8_t> bytes(2048 * kSectorBytes);
  ASSERT_EQ(journal->Load(1, bytes.data()), 0);
  // The expected byte is worked out again from the pattern: 1000 * 7 + 7 = 7007, which leaves 95
  // in eight bits.
  EXPECT_EQ(bytes[1000], static_cast<uint8_t>(1000 * 7 + 7));
  std::string error;
  EXPECT_TRUE(journal->Remove(error)) << error;
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(CheckJournalTest, AJournalNeverSealedLeavesNothing) {
  {
    // The inner block ends the journal's life before the folder is looked at, since its destructor
    // has to clear the unfinished file away.
    CheckJournal journal(card_, StampKey{});
    std::vector<uint8_t> bytes(16 * kSectorBytes);
    ASSERT_EQ(journal.Keep({0, 16}, bytes.data()), 0);
  }
  // is_empty throws for a path that does not exist, so the folder itself must be there, with
  // nothing in it.
  EXPECT_TRUE(fs::is_empty(fs::path(root_) / "cardwright"));
}

// A journal cut anywhere, changed anywhere, or not one at all, is refused with the reason.
TEST_F(CheckJournalTest, CutShortChangedOrForeignFilesAreRefused) {
  const std::vector<char> whole = Bytes(Sealed(card_));
  const std::string copy = root_ + "/copy.journal";
  // The reasons are compared word for word, as the user gets to read them. An empty file counts as
  // no journal at all and not as one cut short.
  const struct {
    const char* name;
    std::vector<char> bytes;
    const char* why;
  } cases[] = {
      {"one byte short", {whole.begin(), whole.end() - 1}, "the file is cut short"},
      {"cut inside a range", {whole.begin(), whole.begin() + 9000}, "the file is cut short"},
      {"cut inside the header", {whole.begin(), whole.begin() + 100}, "the file is cut short"},
      {"a byte of a range changed",
       [&] {
         auto b = whole;
         // Flipping one bit changes the byte whatever it held, so the case does not depend on the
         // pattern.
         b[6000] ^= 1;
         return b;
       }(),
       "its contents were changed after it was written"},
      {"the card's size changed",
       [&] {
         auto b = whole;
         b[8] ^= 1;
         return b;
       }(),
       "its contents were changed after it was written"},
      {"another file", std::vector<char>(5000, 'x'), "it is not a capacity check journal"},
      {"an empty file", {}, "it is not a capacity check journal"},
  };
  for (const auto& c : cases) {
    Write(copy, c.bytes);
    // Starts empty for each case, so a reason from the round before cannot pass for this one.
    std::string why;
    EXPECT_FALSE(CheckJournal::Open(copy, why)) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
  std::string why;
  EXPECT_FALSE(CheckJournal::Open(root_ + "/none.journal", why));
  // A file that cannot be opened is reported with the system's own text for the error.
  EXPECT_EQ(why, "No such file or directory");
}

// The journals of a card: by its identity, or by its path and size when the identity changed (a
// card put in again).
TEST_F(CheckJournalTest, TheJournalsOfACardAreFoundByIdentityOrByPathAndSize) {
  const std::string first = Sealed(card_);
  JournalCard later = card_;
  later.identity = "image 2049 99999";
  // The same size but another path and identity, so this journal must not be offered for the first
  // card.
  JournalCard elsewhere{"image 2049 5", "/tmp/other.img", 1'000'000};
  const std::string other = Sealed(elsewhere);
  EXPECT_EQ(JournalsFor(card_), std::vector<std::string>{first});
  EXPECT_EQ(JournalsFor(later), std::vector<std::string>{first});
  JournalCard resized = later;
  // Now the identity and the size both differ, and the same path alone is not enough for a match.
  resized.sectors = 999'999;
  EXPECT_TRUE(JournalsFor(resized).empty());
  EXPECT_EQ(JournalsFor(elsewhere), std::vector<std::string>{other});
}

}  // namespace
}  // namespace cardwright::cli
