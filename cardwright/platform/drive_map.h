// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

#include "cardwright/platform/block_devices.h"
#include "cardwright/platform/unique_fd.h"

namespace cardwright::platform {

inline constexpr char kFirstDriveLetter = 'd';
inline constexpr char kLastDriveLetter = 'z';

// The map's letter ('d' to 'z') of a root path ("E:\\") or drive ("E:"); none for another text.
std::optional<char> DriveLetterOf(const std::string& rootPath);

// The drive letters of removable disks and of the cards the user names: a private directory of
// symbolic links "d:" ... "z:" whose targets are whole-disk block devices or card image files, each
// with the identity of the card it was made for. The host libraries resolve drive numbers through it
// and open only that card, so a letter names one card, not whatever comes to lie at its path.
//
// The directory belongs to the program: a link whose card has gone, or no longer qualifies as a
// drive, is removed, whoever made it. An image or a loop device keeps its letter while it is the same
// file; a card reader keeps its letter while it stays, with its card in or out.
class DriveMap {
 public:
  explicit DriveMap(std::string directory, BlockDeviceRoots roots = {});

  // Drops the letters of cards that are gone or no longer qualify and of one-run letters whose run
  // has ended, and gives each removable disk not yet mapped the first free letter from D: up. A
  // reader's letter keeps the identity of the card it was made for, so a card put in since is
  // refused until the drives are listed again. false, with `error` set, when the directory cannot be
  // created, is not private to this user, or a link cannot be written.
  bool Refresh(std::string& error);

  // Refresh for a drive list the user is shown: a reader's letter is made over to the card now in it.
  bool RefreshForList(std::string& error);

  // Maps an image file or a block device (a loop device, or a removable disk) as a removable drive
  // and sets `letter` ('d' to 'z'); a card that is already mapped keeps its letter. Refuses, with
  // `error` set, what does not exist, is neither a regular file nor a block device, is not a whole
  // removable disk or a loop device with a backing file, or holds a mounted system file system.
  bool AddCard(const std::string& path, char& letter, std::string& error);

  // AddCard for this process's run only: an image or a loop device gets a letter of its own that
  // RemoveLetter takes back, or a later Refresh once this process has ended; `forRun` says so. A card
  // that already has a kept letter, or a removable disk, which is a drive anyway, gets its kept letter.
  bool AddRunCard(const std::string& path, char& letter, bool& forRun, std::string& error);

  bool RemoveLetter(char letter, std::string& error);

  // The links as they are now, by lower-case letter.
  std::map<char, std::string> Links() const;
  std::optional<std::string> Target(char letter) const;

  // Opens the letter's card as the host libraries do: invalid with errno ESTALE when the drive holds
  // another card than the letter was made for.
  UniqueFd OpenCard(char letter, int flags) const;

  const std::string& Directory() const { return directory_; }
  const BlockDevices& Devices() const { return devices_; }

  // The kernel name when the target is the node of a block device the system lists; nullopt for an
  // image file.
  std::optional<std::string> DeviceNodeName(const std::string& target) const;

  // Why the disk `name` (a kernel name) gets no letter of its own when the drives are listed: a
  // partition, a loop device, a disk that is not removable, no medium, a system file system on it.
  // Nothing when it gets one.
  std::optional<std::string> NewDriveProblem(const std::string& name) const {
    return DiskProblem(name, DiskUse::NewDrive);
  }

 private:
  enum class DiskUse { NewDrive, NewCard, Mapped };
  struct CardRequest {
    std::string target;
    bool forRun;
  };

  bool Update(const CardRequest* card, bool renew, char* cardLetter, bool* madeForRun, std::string& error);
  bool Canonical(const std::string& path, std::string& target, std::string& error) const;
  UniqueFd OpenDirectory(bool create, std::string& error) const;
  bool KeepsLetter(int map, char letter, const std::string& target, const std::string& recorded, pid_t runOwner,
                   bool renew) const;
  bool StaysWithAnotherCard(const std::string& target) const;
  std::optional<std::string> TargetProblem(const std::string& target, DiskUse use) const;
  std::optional<std::string> DiskProblem(const std::string& name, DiskUse use) const;

  std::string directory_;
  BlockDevices devices_;
};

}  // namespace cardwright::platform
