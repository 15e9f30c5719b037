#include "cardwright/platform/drive_map.h"

#include <fcntl.h>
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

#include "cardwright/platform/drive_map_directory.h"
#include "cardwright/platform/system_mounts.h"
#include "cardwright/platform/unique_fd.h"

namespace cardwright::platform {
namespace {

namespace fs = std::filesystem;

std::string LinkName(char letter) { return std::string(1, letter) + ":"; }

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Creates the missing directories of `path`, each private to the user.
bool CreateDirectories(const std::string& path, std::string& error) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      error = SystemError("cannot create the drive map directory " + prefix);
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

// Opens the map directory without following a link in its place, and only when it is the user's own
// and nobody else may write in it: the links in it decide which disks get written.
UniqueFd OpenDirectory(const std::string& path, std::string& error) {
  UniqueFd directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory.Valid()) {
    error = SystemError("cannot open the drive map directory " + path);
    return {};
  }
  struct stat info {};
  if (::fstat(directory.Get(), &info) != 0) {
    error = SystemError("cannot read the drive map directory " + path);
    return {};
  }
  if (!IsPrivateMapDirectory(info)) {
    error = "the drive map directory " + path + " must belong to this user and be writable by nobody else";
    return {};
  }
  return directory;
}

enum class LinkState { Absent, Link, Foreign };

LinkState ReadLink(int directory, char letter, std::string& target) {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlinkat(directory, LinkName(letter).c_str(), buffer, sizeof buffer);
  if (length < 0) return errno == ENOENT ? LinkState::Absent : LinkState::Foreign;
  if (static_cast<std::size_t>(length) == sizeof buffer) return LinkState::Foreign;
  target.assign(buffer, static_cast<std::size_t>(length));
  return LinkState::Link;
}

// Writes the link beside its place and renames it over, so a reader sees the old link or the new one.
bool WriteLink(int directory, char letter, const std::string& target, std::string& error) {
  const std::string name = LinkName(letter);
  const std::string scratch = "." + name + ".new";
  ::unlinkat(directory, scratch.c_str(), 0);
  if (::symlinkat(target.c_str(), directory, scratch.c_str()) != 0) {
    error = SystemError("cannot write the drive link " + name);
    return false;
  }
  if (::renameat(directory, scratch.c_str(), directory, name.c_str()) != 0) {
    error = SystemError("cannot write the drive link " + name);
    ::unlinkat(directory, scratch.c_str(), 0);
    return false;
  }
  return true;
}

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

bool DriveMap::Refresh(std::string& error) { return Update(nullptr, nullptr, error); }

bool DriveMap::AddCard(const std::string& path, char& letter, std::string& error) {
  std::error_code resolveError;
  const fs::path canonical = fs::canonical(path, resolveError);
  if (resolveError) {
    error = "cannot use " + path + " as a card: " + resolveError.message();
    return false;
  }
  std::string target = canonical.string();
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
  if (const std::optional<std::string> problem = TargetProblem(target)) {
    error = path + " cannot be a card: it " + *problem;
    return false;
  }
  return Update(&target, &letter, error);
}

bool DriveMap::Update(const std::string* card, char* cardLetter, std::string& error) {
  if (!CreateDirectories(directory_, error)) return false;
  const UniqueFd directory = OpenDirectory(directory_, error);
  if (!directory.Valid()) return false;
  // One update at a time, so two programs never hand out the same letter.
  if (::flock(directory.Get(), LOCK_EX) != 0) {
    error = SystemError("cannot lock the drive map directory " + directory_);
    return false;
  }

  std::map<char, std::string> kept;
  std::set<char> blocked;
  for (char letter = kFirstDriveLetter; letter <= kLastDriveLetter; ++letter) {
    std::string target;
    const LinkState state = ReadLink(directory.Get(), letter, target);
    if (state == LinkState::Absent) continue;
    if (state == LinkState::Link && !TargetProblem(target)) {
      kept.emplace(letter, target);
    } else if (::unlinkat(directory.Get(), LinkName(letter).c_str(), 0) != 0 && errno != ENOENT) {
      blocked.insert(letter);  // something that is not a link, and cannot be taken away
    }
  }

  // The letter the target has, or the first free one; none when all are taken.
  const auto assign = [&](const std::string& target, std::optional<char>& letter) {
    for (const auto& [mapped, mappedTarget] : kept) {
      if (mappedTarget == target) {
        letter = mapped;
        return true;
      }
    }
    for (char free = kFirstDriveLetter; free <= kLastDriveLetter; ++free) {
      if (kept.contains(free) || blocked.contains(free)) continue;
      if (!WriteLink(directory.Get(), free, target, error)) return false;
      kept.emplace(free, target);
      letter = free;
      return true;
    }
    return true;
  };

  if (card != nullptr) {
    std::optional<char> letter;
    if (!assign(*card, letter)) return false;
    if (!letter) {
      error = "no drive letter is free for " + *card;
      return false;
    }
    *cardLetter = *letter;
  }
  for (const std::string& name : devices_.Names()) {
    if (DiskProblem(name, false)) continue;
    std::optional<char> letter;
    if (!assign(devices_.DevicePath(name), letter)) return false;
  }
  return true;
}

std::map<char, std::string> DriveMap::Links() const {
  std::map<char, std::string> links;
  std::string error;
  const UniqueFd directory = OpenDirectory(directory_, error);
  if (!directory.Valid()) return links;
  for (char letter = kFirstDriveLetter; letter <= kLastDriveLetter; ++letter) {
    std::string target;
    if (ReadLink(directory.Get(), letter, target) == LinkState::Link) links.emplace(letter, target);
  }
  return links;
}

std::optional<std::string> DriveMap::Target(char letter) const {
  const std::map<char, std::string> links = Links();
  const auto found = links.find(letter);
  if (found == links.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> DriveMap::DeviceNodeName(const std::string& target) const {
  const std::string prefix = devices_.Roots().dev + "/";
  if (!target.starts_with(prefix)) return std::nullopt;
  const std::string name = target.substr(prefix.size());
  if (!devices_.Exists(name)) return std::nullopt;
  return name;
}

std::optional<std::string> DriveMap::TargetProblem(const std::string& target) const {
  // A relative link would be read from the map directory by the libraries and from elsewhere here.
  if (!target.starts_with("/")) return "is not named by an absolute path";
  if (const std::optional<std::string> name = DeviceNodeName(target)) return DiskProblem(*name, true);
  // The card's own file, not a link put in its place: a link may lead to any file or disk.
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0) return std::string("cannot be opened: ") + std::strerror(errno);
  if (S_ISLNK(info.st_mode)) return "is a link, not the card image file it was";
  if (!S_ISREG(info.st_mode)) return "is neither a card image file nor a block device the system lists";
  return std::nullopt;
}

std::optional<std::string> DriveMap::DiskProblem(const std::string& name, bool allowLoop) const {
  if (devices_.IsPartition(name)) return "is a partition, not a whole disk";
  if (devices_.IsMappedOrRaid(name)) return "is a mapped or RAID device, not a disk";
  if (devices_.IsLoop(name)) {
    if (!allowLoop) return "is a loop device";
    if (!devices_.HasBackingFile(name)) return "is a loop device without a backing file";
    if (!devices_.IsBackedByRegularFile(name)) return "is a loop device over something that is not a card image file";
  } else {
    if (devices_.IsOptical(name)) return "is an optical drive";
    if (!devices_.IsRemovable(name)) return "is not a removable disk";
  }
  if (devices_.SizeSectors(name) == 0) return "has no medium";
  if (const std::optional<std::string> use = SystemUseOfDisk(devices_, name)) {
    if (*use == "swap") return "holds a swap area of the running system";
    return "holds the system file system mounted at " + *use;
  }
  return std::nullopt;
}

}  // namespace cardwright::platform
