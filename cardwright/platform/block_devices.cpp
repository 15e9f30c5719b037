// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/block_devices.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>

#include "cardwright/platform/mount_table.h"

namespace cardwright::platform {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())) != 0) line.pop_back();
  return line;
}

std::vector<std::string> DirectoryNames(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A USB root hub shows in a device path as a component "usb1", "usb2", ...
bool OnUsbBus(const fs::path& devicePath) {
  return std::any_of(devicePath.begin(), devicePath.end(), [](const fs::path& component) {
    const std::string text = component.string();
    return text.starts_with("usb") && AllDigits(std::string_view(text).substr(3));
  });
}

bool OnMmcHost(const fs::path& devicePath) {
  return std::any_of(devicePath.begin(), devicePath.end(),
                     [](const fs::path& component) { return component == "mmc_host"; });
}

}  // namespace

std::optional<std::string> BlockDevices::Attribute(const std::string& name, const std::string& attribute) const {
  return ReadFirstLine(Entry(name) + "/" + attribute);
}

std::vector<std::string> BlockDevices::Names() const { return DirectoryNames(roots_.sys + "/class/block"); }

bool BlockDevices::Exists(const std::string& name) const {
  std::error_code error;
  return !name.empty() && name.find('/') == std::string::npos && fs::exists(Entry(name) + "/dev", error);
}

bool BlockDevices::IsPartition(const std::string& name) const {
  std::error_code error;
  return fs::exists(Entry(name) + "/partition", error);
}

std::vector<std::string> BlockDevices::PartitionsOf(const std::string& disk) const {
  std::vector<std::pair<unsigned long, std::string>> numbered;
  for (const std::string& child : DirectoryNames(Entry(disk))) {
    const std::optional<std::string> number = ReadFirstLine(Entry(disk) + "/" + child + "/partition");
    if (number && AllDigits(*number)) numbered.emplace_back(std::stoul(*number), child);
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> names;
  for (const auto& entry : numbered) names.push_back(entry.second);
  return names;
}

uint64_t BlockDevices::SizeSectors(const std::string& name) const {
  const std::optional<std::string> size = Attribute(name, "size");
  return size && AllDigits(*size) ? std::stoull(*size) : 0;
}

uint64_t BlockDevices::DiskSequence(const std::string& name) const {
  const std::optional<std::string> sequence = Attribute(name, "diskseq");
  return sequence && AllDigits(*sequence) ? std::stoull(*sequence) : 0;
}

bool BlockDevices::IsRemovable(const std::string& name) const {
  if (Attribute(name, "removable") == "1") return true;
  return IsSdCardOnMmcHost(name) || OnUsb(name);
}

bool BlockDevices::IsSdCardOnMmcHost(const std::string& name) const {
  std::error_code error;
  const fs::path device = fs::canonical(Entry(name) + "/device", error);
  return !error && Attribute(name, "device/type") == "SD" && OnMmcHost(device);
}

bool BlockDevices::OnUsb(const std::string& name) const {
  std::error_code error;
  const fs::path device = fs::canonical(Entry(name) + "/device", error);
  return !error && OnUsbBus(device);
}

std::optional<std::string> BlockDevices::SdRegister(const std::string& name, const std::string& which) const {
  if (!IsSdCardOnMmcHost(name)) return std::nullopt;
  return Attribute(name, "device/" + which);
}

// SCSI peripheral type 5: a CD or DVD drive, which reports itself removable.
bool BlockDevices::IsOptical(const std::string& name) const { return Attribute(name, "device/type") == "5"; }

bool BlockDevices::IsReadOnly(const std::string& name) const { return Attribute(name, "ro") == "1"; }

bool BlockDevices::IsMappedOrRaid(const std::string& name) const {
  std::error_code error;
  return fs::exists(Entry(name) + "/dm", error) || fs::exists(Entry(name) + "/md", error);
}

bool BlockDevices::IsLoop(const std::string& name) const {
  return name.starts_with("loop") && AllDigits(std::string_view(name).substr(4));
}

bool BlockDevices::HasBackingFile(const std::string& name) const { return BackingFile(name).has_value(); }

std::optional<std::string> BlockDevices::BackingFile(const std::string& name) const {
  std::optional<std::string> backing = Attribute(name, "loop/backing_file");
  if (backing && backing->empty()) return std::nullopt;
  return backing;
}

bool BlockDevices::IsBackedByRegularFile(const std::string& name) const {
  const std::optional<std::string> backing = Attribute(name, "loop/backing_file");
  std::error_code error;
  return backing && fs::is_regular_file(*backing, error);
}

bool BlockDevices::LoopUsesDirectIo(const std::string& name) const { return Attribute(name, "loop/dio") == "1"; }

std::vector<std::string> BlockDevices::Family(const std::string& disk) const {
  std::vector<std::string> members{disk};
  for (const std::string& partition : PartitionsOf(disk)) members.push_back(partition);
  std::set<std::string> seen(members.begin(), members.end());
  for (std::size_t i = 0; i < members.size(); ++i) {
    for (const std::string& holder : DirectoryNames(Entry(members[i]) + "/holders")) {
      if (seen.insert(holder).second) members.push_back(holder);
    }
  }
  return members;
}

std::string BlockDevices::DevNumber(const std::string& name) const { return Attribute(name, "dev").value_or(""); }

std::string BlockDevices::NameOfPath(const std::string& path) const {
  const std::string local = path.starts_with("/dev/") ? roots_.dev + path.substr(4) : path;
  std::error_code error;
  const fs::path resolved = fs::canonical(local, error);
  return (error ? fs::path(local) : resolved).filename().string();
}

std::optional<std::string> BlockDevices::NameOfDevNumber(dev_t number) const {
  const std::string text = DevNumberText(number);
  for (const std::string& name : Names()) {
    if (DevNumber(name) == text) return name;
  }
  return std::nullopt;
}

}  // namespace cardwright::platform
