// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/check_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "cardwright/format/capacity_report.h"
#include "cardwright/platform/descriptor_io.h"
#include "cardwright/platform/unique_dir.h"

namespace cardwright::cli {
namespace {

// The file: a header block, then per range its first sector, its count and its bytes, then a trailer
// with the number of ranges, the file's length and a checksum (keyed with the check's secret) over
// every byte before the checksum. Numbers are little-endian; every part is a whole number of 8-byte
// words, which the checksum reads.
constexpr uint8_t kMagic[8] = {'C', 'W', 'J', 'R', 'N', 'L', '0', '1'};
constexpr uint8_t kEndMagic[8] = {'C', 'W', 'J', 'E', 'N', 'D', '0', '1'};
constexpr std::size_t kHeaderBytes = 4096;
constexpr std::size_t kSectorsOffset = 8;     // u32: the card's user sectors
constexpr std::size_t kPathBytesOffset = 12;  // u32: the length of the card's path
constexpr std::size_t kKeyOffset = 16;        // u64 × 3: the stamps' secret and nonce
constexpr std::size_t kCreatedOffset = 40;    // u64: seconds since 1970
constexpr std::size_t kIdentityOffset = 48;
constexpr std::size_t kIdentityBytes = 128;  // NUL-padded
constexpr std::size_t kPathOffset = kIdentityOffset + kIdentityBytes;
// Comes to 4096 - 176 = 3920 bytes. Create cuts a longer path to this length, and ReadHeader
// refuses a header that claims more.
constexpr std::size_t kPathMaxBytes = kHeaderBytes - kPathOffset;
constexpr std::size_t kRecordHeadBytes = 8;  // u32 first sector, u32 count
constexpr std::size_t kTrailerBytes = 32;    // magic, u64 ranges, u64 file length, u64 checksum
// Open refuses a record with more sectors than this, so a longer range must not be given to Keep:
// the journal would be sealed but could not be opened again.
constexpr uint32_t kLargestRange = 2048;     // the check keeps at most 1 MiB per range
constexpr std::size_t kPendingBytes = std::size_t{4} << 20;
static_assert(kHeaderBytes % 8 == 0 && kPathOffset % 8 == 0 && kRecordHeadBytes % 8 == 0 && kTrailerBytes % 8 == 0);
static_assert(kSectorBytes % 8 == 0);

// Lowest byte first, whatever the machine's own order: Store(at, 0x0102, 4) writes 02 01 00 00.
// `bytes` is at most 8, and value bits beyond it are dropped.
void Store(uint8_t* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Reverses Store by starting at the highest byte: 02 01 00 00 gives 0x0102.
uint64_t Number(const uint8_t* at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

// Feeds the hasher up to 64 words (512 bytes) at a time. `bytes` must be a multiple of 8, as a
// remainder would be skipped. The writer and Open cut the file into different pieces, so both rely
// on the hash depending only on the sequence of words.
void Hash(KeyedHasher& hasher, const uint8_t* data, std::size_t bytes) {
  uint64_t words[64];
  for (std::size_t done = 0; done < bytes;) {
    const std::size_t take = std::min(sizeof words, bytes - done);
    for (std::size_t i = 0; i < take / 8; ++i) words[i] = Number(data + done + 8 * i, 8);
    hasher.Add(words, take / 8);
    done += take;
  }
}

// Must be called before another system call can change errno.
std::string Reason() { return std::strerror(errno); }

bool ReadAt(int fd, uint8_t* data, std::size_t bytes, uint64_t offset) {
  return platform::ReadFullyAt(fd, data, bytes, offset) == 0;
}

// A rename or removal lives in the folder, not in the file, so the folder needs its own fsync for
// the change to survive a power cut.
bool SyncFolder(const std::string& folder) {
  const platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.Valid() && ::fsync(fd.Get()) == 0;
}

// Creates each missing folder of `path`, private to the user.
bool MakeFolders(const std::string& path) {
  // For "/home/u/x" this makes "/home", "/home/u" and then, once no slash is found and substr
  // takes everything, "/home/u/x". The search begins past the leading slash, so "/" itself is not
  // tried.
  for (std::size_t slash = 1; slash != std::string::npos;) {
    slash = path.find('/', slash + 1);
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The header's card, key and time: true when `header` starts a journal.
bool ReadHeader(const uint8_t* header, JournalCard& card, StampKey& key, uint64_t& created) {
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return false;
  // Tested before use, so that the path copied below stays inside the header block.
  const uint64_t pathBytes = Number(header + kPathBytesOffset, 4);
  if (pathBytes > kPathMaxBytes) return false;
  card.sectors = static_cast<uint32_t>(Number(header + kSectorsOffset, 4));
  key.secret = {Number(header + kKeyOffset, 8), Number(header + kKeyOffset + 8, 8)};
  key.nonce = Number(header + kKeyOffset + 16, 8);
  created = Number(header + kCreatedOffset, 8);
  const char* identity = reinterpret_cast<const char*>(header + kIdentityOffset);
  // strnlen keeps to the field even when no NUL ends it.
  card.identity.assign(identity, strnlen(identity, kIdentityBytes));
  card.path.assign(reinterpret_cast<const char*>(header + kPathOffset), pathBytes);
  return true;
}

// "sdb", "card.img": the card's file name, in characters any folder takes.
std::string BaseName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') c = '_';
  }
  // An empty name gets something to show, and a leading dot would hide the journal: ".img" becomes
  // "card.img".
  return name.empty() || name[0] == '.' ? "card" + name : name;
}

// Temporary files of checks that ended before their journal was whole: "NAME.journal.PID.part".
void RemoveAbandonedParts(const std::string& folder) {
  const platform::UniqueDir dir = platform::OpenDirectory(folder);
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (!name.ends_with(".part")) continue;
    // Looks for the dot before the one of ".part": in "x.journal.812.part" (18 characters) the
    // search goes back from index 12 to the dot at 9, and strtol reads 812. A file called just
    // ".part" gives 0 and is passed over below.
    const std::size_t dot = name.rfind('.', name.size() - 6);
    if (dot == std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::strtol(name.c_str() + dot + 1, nullptr, 10));
    // Signal 0 only asks whether the process exists. ESRCH alone means it is gone; a live process
    // of another user gives a different error and keeps its file. Zero and negative numbers would
    // address process groups, hence the test for a positive one.
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) ::unlinkat(::dirfd(dir.get()), name.c_str(), 0);
  }
}

}  // namespace

// Only settles the name, such as "sdb-YYYYMMDD-HHMMSS.journal" for /dev/sdb; nothing is written
// yet. `card` has been moved from by then, so the body reads card_.
CheckJournal::CheckJournal(JournalCard card, const StampKey& key) : card_(std::move(card)), key_(key) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  path_ = JournalFolder() + "/" + BaseName(card_.path) + "-" + stamp + ".journal";
}

// Journals from Open count as sealed and have no temporary name, so destroying one leaves its file
// in place.
CheckJournal::~CheckJournal() {
  if (!sealed_ && !partPath_.empty()) ::unlink(partPath_.c_str());
}

// Returns false so that callers can fail in one statement. Call it straight after the failed call,
// while errno still holds the reason.
bool CheckJournal::Fail(const std::string& what) {
  error_ = what + ": " + Reason();
  return false;
}

// Run by the first Keep, or by Seal when nothing was kept. It opens the temporary file and queues
// the header, which Append may hold in memory for now.
bool CheckJournal::Create() {
  const std::string folder = JournalFolder();
  if (!MakeFolders(folder)) return Fail("cannot make the folder " + folder);
  RemoveAbandonedParts(folder);
  partPath_ = path_ + "." + std::to_string(::getpid()) + ".part";
  // O_EXCL and O_NOFOLLOW make this fail rather than write into a file or link that is already
  // there.
  fd_ = platform::UniqueFd(::open(partPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd_.Valid()) {
    // The file under that name, if there is one, is not this journal's, so the destructor must not
    // unlink it.
    partPath_.clear();
    return Fail("cannot create it");
  }
  // The umask can take bits away from the mode given to open; this sets it exactly. The header
  // holds the check's secret and the records hold the card's data.
  if (::fchmod(fd_.Get(), 0600) != 0) return Fail("cannot make it private");
  // Has to come before the first Append, which uses the checksum without testing that it exists.
  checksum_.emplace(key_.secret);
  uint8_t header[kHeaderBytes] = {};
  std::memcpy(header, kMagic, sizeof kMagic);
  Store(header + kSectorsOffset, card_.sectors, 4);
  const std::size_t pathBytes = std::min(card_.path.size(), kPathMaxBytes);
  Store(header + kPathBytesOffset, pathBytes, 4);
  Store(header + kKeyOffset, key_.secret.k0, 8);
  Store(header + kKeyOffset + 8, key_.secret.k1, 8);
  Store(header + kKeyOffset + 16, key_.nonce, 8);
  Store(header + kCreatedOffset, static_cast<uint64_t>(std::time(nullptr)), 8);
  // At most 127 bytes are copied into the zeroed field, so a NUL always ends the identity.
  std::memcpy(header + kIdentityOffset, card_.identity.data(), std::min(card_.identity.size(), kIdentityBytes - 1));
  std::memcpy(header + kPathOffset, card_.path.data(), pathBytes);
  return Append(header, sizeof header);
}

// Every byte before the checksum passes through here, so that the hash, the queue and written_
// stay in step. The file is written only once 4 MiB are waiting, so a full disk may show up in a
// later Keep or in Seal.
bool CheckJournal::Append(const void* data, std::size_t bytes) {
  const auto* from = static_cast<const uint8_t*>(data);
  Hash(*checksum_, from, bytes);
  pending_.insert(pending_.end(), from, from + bytes);
  written_ += bytes;
  return pending_.size() < kPendingBytes || Flush();
}

bool CheckJournal::Flush() {
  if (platform::WriteFully(fd_.Get(), pending_.data(), pending_.size()) != 0) return Fail("cannot write it");
  pending_.clear();
  return true;
}

// Returns 0 when the range was taken and 1 with Error() set otherwise. Success does not mean that
// the bytes are on disk: only Seal gives that, so the card's sectors must not be overwritten
// before it succeeds.
int CheckJournal::Keep(const SectorRange& range, const uint8_t* bytes) {
  if (!fd_.Valid() && !Create()) return 1;
  uint8_t head[kRecordHeadBytes];
  Store(head, range.first, 4);
  Store(head + 4, range.count, 4);
  if (!Append(head, sizeof head)) return 1;
  // Noted between head and data, when written_ is just where the data will start: 4096 + 8 = 4104
  // for the first range. If that has 8 sectors, the second starts at 4104 + 4096 + 8 = 8208.
  records_.push_back({range, written_});
  return Append(bytes, std::size_t{range.count} * kSectorBytes) ? 0 : 1;
}

// Ends the journal after the last Keep: trailer, flush, fsync, rename, folder sync, in that order.
// With no range kept it still makes a valid journal, of 4096 + 32 = 4128 bytes.
int CheckJournal::Seal() {
  if (!fd_.Valid() && !Create()) return 1;
  uint8_t trailer[kTrailerBytes] = {};
  std::memcpy(trailer, kEndMagic, sizeof kEndMagic);
  Store(trailer + 8, records_.size(), 8);
  // The final length, worked out before the trailer itself is added to written_.
  Store(trailer + 16, written_ + kTrailerBytes, 8);
  // The last 8 bytes are left out because the checksum cannot cover itself; they go to pending_
  // directly once it is finished.
  if (!Append(trailer, kTrailerBytes - 8)) return 1;
  Store(trailer + 24, checksum_->Finish(), 8);
  pending_.insert(pending_.end(), trailer + 24, trailer + kTrailerBytes);
  if (!Flush()) return 1;
  // Before the rename, so that the final name cannot reach the disk ahead of the contents.
  if (::fsync(fd_.Get()) != 0) {
    Fail("cannot write it to disk");
    return 1;
  }
  // Its own name only once it is whole; an older journal of the same second keeps its name.
  std::string name = path_;
  for (int n = 2; ::renameat2(AT_FDCWD, partPath_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0; ++n) {
    if (errno != EEXIST || n > 99) {
      Fail("cannot name it " + name);
      return 1;
    }
    // Drops the 8 characters of ".journal" to put the number before them: "-2.journal", then
    // "-3.journal", up to "-99.journal". It starts from path_ each time, so the numbers don't pile
    // up.
    name = path_.substr(0, path_.size() - 8) + "-" + std::to_string(n) + ".journal";
  }
  // Remove unlinks path_, so it must hold the name the file really got. Both members are set
  // before the folder sync: if that fails, Seal returns 1 but the journal stays under its name.
  path_ = name;
  sealed_ = true;
  if (!SyncFolder(JournalFolder())) {
    Fail("cannot write its folder to disk");
    return 1;
  }
  return 0;
}

// `index` must be below Count(), and `bytes` must have room for the whole range. It reads the file
// alone, so data still waiting in pending_ can't be loaded before Seal has flushed it.
int CheckJournal::Load(std::size_t index, uint8_t* bytes) {
  const Record& record = records_[index];
  return ReadAt(fd_.Get(), bytes, std::size_t{record.range.count} * kSectorBytes, record.offset) ? 0 : 1;
}

bool CheckJournal::Remove(std::string& error) {
  if (::unlink(path_.c_str()) != 0) {
    error = Reason();
    return false;
  }
  const std::string folder = path_.substr(0, path_.find_last_of('/'));
  // Keeps the removed journal from coming back after a power cut. The result is ignored, as the
  // file is already unlinked. For a journal directly under "/" the folder comes out empty, hence
  // the replacement.
  SyncFolder(folder.empty() ? "/" : folder);
  return true;
}

// Checks from the outside in: header, trailer, checksum over the file, then each record. Nothing
// is returned until all of them agree, so a caller gets either a journal whose ranges can be
// loaded or null.
std::unique_ptr<CheckJournal> CheckJournal::Open(const std::string& path, std::string& why) {
  std::unique_ptr<CheckJournal> journal(new CheckJournal());
  journal->path_ = path;
  journal->sealed_ = true;
  journal->fd_ = platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!journal->fd_.Valid() || ::fstat(journal->fd_.Get(), &info) != 0) {
    why = Reason();
    return nullptr;
  }
  const int fd = journal->fd_.Get();
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  uint8_t header[kHeaderBytes] = {};
  const bool whole = size >= kHeaderBytes && ReadAt(fd, header, kHeaderBytes, 0);
  // A file shorter than a header is read as far as it goes into the zeroed block, so that its
  // magic can still tell a cut-short journal from some other file.
  if (!whole) ReadAt(fd, header, static_cast<std::size_t>(std::min<uint64_t>(size, kHeaderBytes)), 0);
  uint64_t created = 0;
  if (!ReadHeader(header, journal->card_, journal->key_, created)) {
    why = std::memcmp(header, kMagic, sizeof kMagic) == 0 && !whole ? kJournalCutShort : kJournalNotOne;
    return nullptr;
  }
  uint8_t trailer[kTrailerBytes] = {};
  // The size test comes first, or the subtraction for the trailer's place would wrap. A recorded
  // length above the real one means that bytes are gone; one below it is left to the test after
  // the checksum, which reports a change.
  if (size < kHeaderBytes + kTrailerBytes || !ReadAt(fd, trailer, kTrailerBytes, size - kTrailerBytes) ||
      std::memcmp(trailer, kEndMagic, sizeof kEndMagic) != 0 || Number(trailer + 16, 8) > size) {
    why = kJournalCutShort;
    return nullptr;
  }
  // The checksum over everything before it.
  KeyedHasher checksum(journal->key_.secret);
  std::vector<uint8_t> piece(std::size_t{1} << 20);
  // Stops 8 bytes before the end, where the checksum is stored.
  for (uint64_t done = 0; done < size - 8;) {
    const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(piece.size(), size - 8 - done));
    if (!ReadAt(fd, piece.data(), take, done)) {
      why = Reason();
      return nullptr;
    }
    Hash(checksum, piece.data(), take);
    done += take;
  }
  if (Number(trailer + 16, 8) != size || checksum.Finish() != Number(trailer + 24, 8)) {
    why = kJournalChanged;
    return nullptr;
  }
  // The ranges, which must fill the space between header and trailer exactly.
  uint64_t at = kHeaderBytes;
  while (at < size - kTrailerBytes) {
    uint8_t head[kRecordHeadBytes];
    if (!ReadAt(fd, head, sizeof head, at)) break;
    const SectorRange range{static_cast<uint32_t>(Number(head, 4)), static_cast<uint32_t>(Number(head + 4, 4))};
    at += kRecordHeadBytes;
    // `at` is past the head by now. A range must lie on the card and be of a size the check keeps,
    // since callers size their buffers and writes by it.
    if (range.count == 0 || range.count > kLargestRange || range.End() > journal->card_.sectors) break;
    journal->records_.push_back({range, at});
    at += uint64_t{range.count} * kSectorBytes;
  }
  // The breaks above give no reason of their own; they fall through to this test. A record running
  // into the trailer also ends here, with `at` beyond the place where the trailer starts.
  if (at != size - kTrailerBytes || journal->records_.size() != Number(trailer + 8, 8)) {
    why = kJournalChanged;
    return nullptr;
  }
  return journal;
}

std::string JournalFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative value is ignored, as the folder would then depend on where the program was started.
  if (state != nullptr && state[0] == '/') return std::string(state) + "/cardwright";
  const char* home = std::getenv("HOME");
  std::string folder = home != nullptr && home[0] == '/' ? home : "";
  // Without an absolute HOME the effective user's account entry decides, and "/" stands in when
  // there is none.
  if (folder.empty()) {
    const passwd* user = ::getpwuid(::geteuid());
    folder = user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "/";
  }
  return folder + "/.local/state/cardwright";
}

// Reads headers only and does not verify checksums, so a path returned here must still pass Open.
// Files that can't be opened or don't start as a journal are skipped without a word.
std::vector<std::string> JournalsFor(const JournalCard& card) {
  const std::string folder = JournalFolder();
  std::vector<std::pair<uint64_t, std::string>> found;
  const platform::UniqueDir dir = platform::OpenDirectory(folder);
  if (!dir) return {};
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (!name.ends_with(".journal")) continue;
    const platform::UniqueFd fd(::openat(::dirfd(dir.get()), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) continue;
    uint8_t header[kHeaderBytes];
    JournalCard made;
    StampKey key;
    uint64_t created = 0;
    const bool journal = ReadAt(fd.Get(), header, sizeof header, 0) && ReadHeader(header, made, key, created);
    const bool same = made.identity == card.identity || (made.path == card.path && made.sectors == card.sectors);
    if (journal && same) found.emplace_back(created, folder + "/" + name);
  }
  // Pairs compare by creation time first. When two journals hold the same sector, the older one is
  // put back last, so the card ends up with what it held before the first check.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a > b; });
  std::vector<std::string> paths;
  for (auto& [created, path] : found) paths.push_back(std::move(path));
  return paths;
}

}  // namespace cardwright::cli
