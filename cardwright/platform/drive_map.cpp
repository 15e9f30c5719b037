// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/drive_map.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include "cardwright/platform/system_mounts.h"
#include "sdhost/drive_map_access.h"

namespace cardwright::platform {
namespace {

namespace fs = std::filesystem;

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The identity of the card at `target` as it is now; nullopt when it cannot be opened as a card. A
// user who may not open a disk (and reaches it through udisks2) reads its identity from sysfs.
std::optional<std::string> IdentityAt(const std::string& target) {
  const UniqueFd card(CardOpen(target.c_str(), O_RDONLY));
  char identity[CARD_IDENTITY_BYTES];
  if (card.Valid()) {
    if (CardIdentityOf(card.Get(), identity, sizeof identity) == 0) return std::nullopt;
    return std::string(identity);
  }
  if (errno != EACCES && errno != EPERM) return std::nullopt;
  const UniqueFd look(CardOpen(target.c_str(), O_PATH));
  struct stat info {};
  if (!look.Valid() || ::fstat(look.Get(), &info) != 0 || !S_ISBLK(info.st_mode) ||
      BlockIdentityFromSysfs(info.st_rdev, identity, sizeof identity) == 0) {
    return std::nullopt;
  }
  return std::string(identity);
}

bool ProcessEnded(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

struct MappedLetter {
  std::string target;
  bool forRun;
};

BlockDeviceRoots WithCanonicalDevRoot(BlockDeviceRoots roots) {
  std::error_code error;
  const fs::path dev = fs::weakly_canonical(roots.dev, error);
  if (!error) roots.dev = dev.string();
  return roots;
}

}  // namespace

std::optional<char> DriveLetterOf(const std::string& rootPath) {
  if (rootPath.size() < 2 || rootPath[1] != ':') return std::nullopt;
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(rootPath[0])));
  if (letter < kFirstDriveLetter || letter > kLastDriveLetter) return std::nullopt;
  return letter;
}

DriveMap::DriveMap(std::string directory, BlockDeviceRoots roots)
    : directory_(std::move(directory)), devices_(WithCanonicalDevRoot(std::move(roots))) {}

bool DriveMap::Refresh(std::string& error) { return Update(nullptr, false, nullptr, nullptr, error); }

bool DriveMap::RefreshForList(std::string& error) { return Update(nullptr, true, nullptr, nullptr, error); }

bool DriveMap::AddCard(const std::string& path, char& letter, std::string& error) {
  CardRequest request{{}, false};
  bool forRun = false;
  return Canonical(path, request.target, error) && Update(&request, false, &letter, &forRun, error);
}

bool DriveMap::AddRunCard(const std::string& path, char& letter, bool& forRun, std::string& error) {
  CardRequest request{{}, true};
  return Canonical(path, request.target, error) && Update(&request, false, &letter, &forRun, error);
}

bool DriveMap::RemoveLetter(char letter, std::string& error) {
  const UniqueFd directory = OpenDirectory(false, error);
  if (!directory.Valid()) return false;
  if (::flock(directory.Get(), LOCK_EX) != 0 || DriveMapRemoveLetter(directory.Get(), letter) == 0) {
    error = SystemError("cannot remove drive " + std::string(1, letter) + ": from the drive map");
    return false;
  }
  return true;
}

// The card's own path: links resolved, and a block device named by its node under the /dev root.
bool DriveMap::Canonical(const std::string& path, std::string& target, std::string& error) const {
  std::error_code resolveError;
  const fs::path canonical = fs::canonical(path, resolveError);
  if (resolveError) {
    error = "cannot use " + path + " as a card: " + resolveError.message();
    return false;
  }
  target = canonical.string();
  if (!DeviceNodeName(target)) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
      error = SystemError("cannot use " + path + " as a card");
      return false;
    }
    if (S_ISBLK(info.st_mode)) {
      const std::optional<std::string> name = devices_.NameOfDevNumber(info.st_rdev);
      if (!name) {
        error = path + " is a block device the system does not list";
        return false;
      }
      target = devices_.DevicePath(*name);
    }
  }
  if (const std::optional<std::string> problem = TargetProblem(target, DiskUse::NewCard)) {
    error = path + " cannot be a card: it " + *problem;
    return false;
  }
  return true;
}

UniqueFd DriveMap::OpenDirectory(bool create, std::string& error) const {
  UniqueFd directory(DriveMapOpenDirectory(directory_.c_str(), create ? 1 : 0));
  if (directory.Valid()) return directory;
  if (errno == EACCES) {
    error = "the drive map directory " + directory_ +
            " must belong to this user and be writable by nobody else, in a folder that only this user or root "
            "may change";
  } else {
    error = SystemError("cannot open the drive map directory " + directory_);
  }
  return {};
}

bool DriveMap::Update(const CardRequest* card, bool renew, char* cardLetter, bool* madeForRun, std::string& error) {
  const UniqueFd directory = OpenDirectory(true, error);
  if (!directory.Valid()) return false;
  const int map = directory.Get();
  // One update at a time, so two programs never hand out the same letter.
  if (::flock(map, LOCK_EX) != 0) {
    error = SystemError("cannot lock the drive map directory " + directory_);
    return false;
  }

  std::map<char, MappedLetter> kept;
  std::set<char> blocked;
  for (char letter = kFirstDriveLetter; letter <= kLastDriveLetter; ++letter) {
    char target[PATH_MAX];
    char recorded[CARD_IDENTITY_BYTES];
    const bool linked = DriveMapReadLetter(map, letter, target, sizeof target, recorded, sizeof recorded) != 0;
    if (!linked && errno == ENOENT) continue;
    const pid_t owner = DriveMapRunOwner(map, letter);
    if (linked && KeepsLetter(map, letter, target, recorded, owner, renew)) {
      kept.emplace(letter, MappedLetter{target, owner != 0});
    } else if (DriveMapRemoveLetter(map, letter) == 0) {
      blocked.insert(letter);  // something that is not a link, and cannot be taken away
    }
  }

  // Gives `target` the first free letter; `letter` stays 0 when none is free.
  const auto mapNew = [&](const std::string& target, const std::string& identity, bool forRun, char& letter) {
    for (char free = kFirstDriveLetter; free <= kLastDriveLetter; ++free) {
      if (kept.contains(free) || blocked.contains(free)) continue;
      if (DriveMapWriteLetter(map, free, target.c_str(), identity.c_str(), forRun ? ::getpid() : 0) == 0) {
        error = SystemError("cannot write the drive link " + std::string(1, free) + ":");
        return false;
      }
      kept.emplace(free, MappedLetter{target, forRun});
      letter = free;
      return true;
    }
    return true;
  };

  if (card != nullptr) {
    const std::optional<std::string> identity = IdentityAt(card->target);
    if (!identity) {
      error = SystemError("cannot use " + card->target + " as a card");
      return false;
    }
    char letter = 0;
    for (const auto& [mapped, letterOf] : kept) {
      if (letterOf.target != card->target || letterOf.forRun) continue;
      // The user names the card that is there now.
      if (DriveMapWriteIdentity(map, mapped, identity->c_str()) == 0) {
        error = SystemError("cannot write the drive link " + std::string(1, mapped) + ":");
        return false;
      }
      letter = mapped;
      break;
    }
    // A removable disk is a drive anyway, and keeps one letter for all.
    const std::optional<std::string> name = DeviceNodeName(card->target);
    const bool forRun = letter == 0 && card->forRun && !(name && !DiskProblem(*name, DiskUse::NewDrive));
    if (letter == 0 && !mapNew(card->target, *identity, forRun, letter)) return false;
    if (letter == 0) {
      error = "no drive letter is free for " + card->target;
      return false;
    }
    *cardLetter = letter;
    *madeForRun = forRun;
  }
  for (const std::string& name : devices_.Names()) {
    if (DiskProblem(name, DiskUse::NewDrive)) continue;
    const std::string target = devices_.DevicePath(name);
    bool mapped = false;
    for (const auto& entry : kept) mapped = mapped || entry.second.target == target;
    if (mapped) continue;
    const std::optional<std::string> identity = IdentityAt(target);
    char letter = 0;
    if (identity && !mapNew(target, *identity, false, letter)) return false;
  }
  return true;
}

// Whether a letter still names its card; a reader's letter is made over to the card now in it when
// `renew` is set.
bool DriveMap::KeepsLetter(int map, char letter, const std::string& target, const std::string& recorded,
                           pid_t runOwner, bool renew) const {
  if (runOwner != 0 && ProcessEnded(runOwner)) return false;
  if (TargetProblem(target, DiskUse::Mapped)) return false;
  const std::optional<std::string> identity = IdentityAt(target);
  if (identity && *identity == recorded) return true;
  // Another file behind an image's or a loop device's path is another card; a reader stays.
  if (!StaysWithAnotherCard(target)) return false;
  if (renew && identity) DriveMapWriteIdentity(map, letter, identity->c_str());
  return true;
}

std::map<char, std::string> DriveMap::Links() const {
  std::map<char, std::string> links;
  std::string error;
  const UniqueFd directory = OpenDirectory(false, error);
  if (!directory.Valid()) return links;
  for (char letter = kFirstDriveLetter; letter <= kLastDriveLetter; ++letter) {
    char target[PATH_MAX];
    char identity[CARD_IDENTITY_BYTES];
    if (DriveMapReadLetter(directory.Get(), letter, target, sizeof target, identity, sizeof identity) != 0) {
      links.emplace(letter, target);
    }
  }
  return links;
}

std::optional<std::string> DriveMap::Target(char letter) const {
  const std::map<char, std::string> links = Links();
  const auto found = links.find(letter);
  if (found == links.end()) return std::nullopt;
  return found->second;
}

UniqueFd DriveMap::OpenCard(char letter, int flags) const {
  std::string error;
  const UniqueFd directory = OpenDirectory(false, error);
  if (!directory.Valid()) return {};
  return UniqueFd(DriveMapOpenCard(directory.Get(), letter, flags));
}

std::optional<std::string> DriveMap::DeviceNodeName(const std::string& target) const {
  const std::string prefix = devices_.Roots().dev + "/";
  if (!target.starts_with(prefix)) return std::nullopt;
  const std::string name = target.substr(prefix.size());
  if (!devices_.Exists(name)) return std::nullopt;
  return name;
}

bool DriveMap::StaysWithAnotherCard(const std::string& target) const {
  const std::optional<std::string> name = DeviceNodeName(target);
  return name && !devices_.IsLoop(*name);
}

std::optional<std::string> DriveMap::TargetProblem(const std::string& target, DiskUse use) const {
  // A relative link would be read from the map directory by the libraries and from elsewhere here.
  if (!target.starts_with("/")) return "is not named by an absolute path";
  if (const std::optional<std::string> name = DeviceNodeName(target)) return DiskProblem(*name, use);
  // The card's own file, not a link put in its place: a link may lead to any file or disk.
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0) return std::string("cannot be opened: ") + std::strerror(errno);
  if (S_ISLNK(info.st_mode)) return "is a link, not the card image file it was";
  if (!S_ISREG(info.st_mode)) return "is neither a card image file nor a block device the system lists";
  return std::nullopt;
}

std::optional<std::string> DriveMap::DiskProblem(const std::string& name, DiskUse use) const {
  if (devices_.IsPartition(name)) return "is a partition, not a whole disk";
  if (devices_.IsMappedOrRaid(name)) return "is a mapped or RAID device, not a disk";
  if (devices_.IsLoop(name)) {
    if (use == DiskUse::NewDrive) return "is a loop device";
    if (!devices_.HasBackingFile(name)) return "is a loop device without a backing file";
    if (!devices_.IsBackedByRegularFile(name)) return "is a loop device over something that is not a card image file";
  } else {
    if (devices_.IsOptical(name)) return "is an optical drive";
    if (!devices_.IsRemovable(name)) return "is not a removable disk";
  }
  // A mapped reader keeps its letter while its card is out.
  if (use != DiskUse::Mapped && devices_.SizeSectors(name) == 0) return "has no medium";
  if (const std::optional<std::string> systemUse = SystemUseOfDisk(devices_, name)) {
    if (*systemUse == "swap") return "holds a swap area of the running system";
    return "holds the system file system mounted at " + *systemUse;
  }
  return std::nullopt;
}

}  // namespace cardwright::platform
