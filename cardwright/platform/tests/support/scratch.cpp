// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/tests/support/scratch.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "sdhost/drive_map_access.h"

namespace cardwright::testing {
namespace {

std::filesystem::path FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::filesystem::path() : std::filesystem::path(value);
}

}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "cw-access-XXXXXX").string();
  path_ = ::mkdtemp(pattern.data());
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchDir::MakeImage(const std::string& name, uint64_t bytes) const {
  const auto path = path_ / name;
  std::ofstream(path).close();
  std::filesystem::resize_file(path, bytes);
  return path;
}

TestDriveMap::TestDriveMap(const ScratchDir& scratch) : directory_(scratch.Path() / "dosdevices") {
  std::filesystem::create_directories(directory_);
  ::setenv("CARDWRIGHT_DOSDEVICES", directory_.c_str(), 1);
}

TestDriveMap::~TestDriveMap() { ::unsetenv("CARDWRIGHT_DOSDEVICES"); }

void TestDriveMap::Link(char letter, const std::filesystem::path& target) const {
  Unlink(letter);
  // As the program makes a letter: with the identity of the card there now, when it opens as one.
  char identity[CARD_IDENTITY_BYTES] = "";
  const int card = CardOpen(target.c_str(), O_RDONLY);
  if (card >= 0) {
    if (CardIdentityOf(card, identity, sizeof identity) == 0) identity[0] = '\0';
    ::close(card);
  }
  const int directory = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (identity[0] != '\0' && DriveMapWriteLetter(directory, letter, target.c_str(), identity, 0) != 0) {
    ::close(directory);
    return;
  }
  ::close(directory);
  std::filesystem::create_symlink(target, directory_ / (std::string(1, letter) + ":"));
}

void TestDriveMap::Unlink(char letter) const {
  const int directory = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DriveMapRemoveLetter(directory, letter);
  ::close(directory);
}

std::filesystem::path LibraryFolder(const ScratchDir& scratch, const std::string& name,
                                    const std::vector<std::pair<std::string, std::filesystem::path>>& files) {
  const auto folder = scratch.Path() / name;
  std::filesystem::create_directories(folder);
  for (const auto& [fileName, built] : files) std::filesystem::create_symlink(built, folder / fileName);
  return folder;
}

std::filesystem::path ShippingLibraryFolder() { return FromEnvironment("CARDWRIGHT_LIBDIR"); }

std::filesystem::path ShippingLibrary(const std::string& fileName) { return ShippingLibraryFolder() / fileName; }

// The build puts its test builds beside the shipping folder.
std::filesystem::path TestLibraryFolder(const std::string& variant) {
  return ShippingLibraryFolder().parent_path() / "cardwright-test" / variant;
}

std::filesystem::path TestLibrary(const std::string& variant, const std::string& fileName) {
  return TestLibraryFolder(variant) / fileName;
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path, uint64_t offset, std::size_t count) {
  std::vector<uint8_t> bytes(count);
  std::ifstream file(path, std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  return bytes;
}

void WriteFileBytes(const std::filesystem::path& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool SetWriteRefused(const std::filesystem::path& path, bool refused) {
  if (::geteuid() != 0) {
    std::error_code error;
    std::filesystem::permissions(path, refused ? std::filesystem::perms::owner_read
                                               : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 error);
    return !error;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = refused ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

}  // namespace cardwright::testing
