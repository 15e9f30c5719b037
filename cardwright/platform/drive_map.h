#pragma once

#include <map>
#include <optional>
#include <string>

#include "cardwright/platform/block_devices.h"

namespace cardwright::platform {

inline constexpr char kFirstDriveLetter = 'd';
inline constexpr char kLastDriveLetter = 'z';

// The map's letter ('d' to 'z') of a root path ("E:\\") or drive ("E:"); none for another text.
std::optional<char> DriveLetterOf(const std::string& rootPath);

// The drive letters of removable disks and of the cards the user names: a private directory of
// symbolic links "d:" ... "z:" whose targets are whole-disk block devices or card image files. The
// host libraries resolve drive numbers through it, so a device keeps its letter while it stays.
//
// The directory belongs to the program: a link whose device has gone, or no longer qualifies as a
// drive, is removed, whoever made it; a card stays mapped while its image file or device exists.
class DriveMap {
 public:
  explicit DriveMap(std::string directory, BlockDeviceRoots roots = {});

  // Drops the links of devices that are gone or no longer qualify, and gives each removable disk not
  // yet mapped the first free letter from D: up. false, with `error` set, when the directory cannot
  // be created, is not private to this user, or a link cannot be written.
  bool Refresh(std::string& error);

  // Maps an image file or a block device (a loop device, or a removable disk) as a removable drive
  // and sets `letter` ('d' to 'z'); a card that is already mapped keeps its letter. Refuses, with
  // `error` set, what does not exist, is neither a regular file nor a block device, is not a whole
  // removable disk or a loop device with a backing file, or holds a mounted system file system.
  bool AddCard(const std::string& path, char& letter, std::string& error);

  // The links as they are now, by lower-case letter.
  std::map<char, std::string> Links() const;
  std::optional<std::string> Target(char letter) const;

  const std::string& Directory() const { return directory_; }
  const BlockDevices& Devices() const { return devices_; }

  // The kernel name when the target is the node of a block device the system lists; nullopt for an
  // image file.
  std::optional<std::string> DeviceNodeName(const std::string& target) const;

 private:
  bool Update(const std::string* card, char* cardLetter, std::string& error);
  std::optional<std::string> TargetProblem(const std::string& target) const;
  std::optional<std::string> DiskProblem(const std::string& name, bool allowLoop) const;

  std::string directory_;
  BlockDevices devices_;
};

}  // namespace cardwright::platform
