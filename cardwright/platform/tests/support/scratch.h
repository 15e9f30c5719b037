// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cardwright::testing {

// A fresh directory under the temporary directory, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // A sparse file of the given size, full of zeros.
  std::filesystem::path MakeImage(const std::string& name, uint64_t bytes) const;

 private:
  std::filesystem::path path_;
};

// A drive map of the test's own: $CARDWRIGHT_DOSDEVICES points at a directory in the scratch
// directory while this lives.
class TestDriveMap {
 public:
  explicit TestDriveMap(const ScratchDir& scratch);
  ~TestDriveMap();
  TestDriveMap(const TestDriveMap&) = delete;
  TestDriveMap& operator=(const TestDriveMap&) = delete;

  // Drive `letter` (lower case) now names target, made for the card there now (for none when the
  // target does not open as a card).
  void Link(char letter, const std::filesystem::path& target) const;
  void Unlink(char letter) const;
  const std::filesystem::path& Directory() const { return directory_; }

 private:
  std::filesystem::path directory_;
};

// A folder of host libraries put together from built ones: each entry is a file name and the built
// library it links to.
std::filesystem::path LibraryFolder(const ScratchDir& scratch, const std::string& name,
                                    const std::vector<std::pair<std::string, std::filesystem::path>>& files);

// The shipping libraries and the test builds, from the environment the tests run in.
std::filesystem::path ShippingLibraryFolder();
std::filesystem::path ShippingLibrary(const std::string& fileName);
std::filesystem::path TestLibraryFolder(const std::string& variant);
std::filesystem::path TestLibrary(const std::string& variant, const std::string& fileName);

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path, uint64_t offset, std::size_t count);
void WriteFileBytes(const std::filesystem::path& path, uint64_t offset, const std::vector<uint8_t>& bytes);

// Makes a file refuse writing for everyone, root included (immutable as root, read-only modes
// otherwise), or lifts that again.
bool SetWriteRefused(const std::filesystem::path& path, bool refused);

}  // namespace cardwright::testing
