/* SPDX-License-Identifier: GPL-3.0-or-later */
#define _GNU_SOURCE

#include "sdhost/drive_map_access.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <linux/major.h>
#include <linux/openat2.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

enum {
  kDriveCount = 26,
  kNameBytes = 16,     /* ".e:id.new" and the like */
  kRunOwnerBytes = 24, /* a process id in decimal */
  kRuntimeBytes = 32   /* "/run/user/" and a user id in decimal */
};

static int IsSet(const char* value) { return value != NULL && *value != '\0'; }

/* Root's map lives where only root can make folders, so no other user can take its place first.
 * Another user's goes in the runtime folder the login made for it, and only without one in /tmp,
 * where the ownership checks refuse a folder someone else made. */
static int FallbackMapPath(char* path, size_t size) {
  const uid_t user = geteuid();
  if (user == 0) return snprintf(path, size, "/run/cardwright/dosdevices");
  char runtime[kRuntimeBytes];
  snprintf(runtime, sizeof runtime, "/run/user/%u", (unsigned)user);
  struct stat info;
  if (lstat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == user) {
    return snprintf(path, size, "%s/cardwright/dosdevices", runtime);
  }
  return snprintf(path, size, "/tmp/cardwright-%u/dosdevices", (unsigned)user);
}

int DriveMapPath(char* path, size_t size) {
  const char* directory = secure_getenv("CARDWRIGHT_DOSDEVICES");
  const char* runtime = secure_getenv("XDG_RUNTIME_DIR");
  int length;
  if (IsSet(directory)) {
    length = snprintf(path, size, "%s", directory);
  } else if (IsSet(runtime)) {
    length = snprintf(path, size, "%s/cardwright/dosdevices", runtime);
  } else {
    length = FallbackMapPath(path, size);
  }
  return length > 0 && (size_t)length < size;
}

/* Creates the missing folders of `path`, each private to the user. Failures are left for the open
 * that follows to tell. */
static void CreateFolders(const char* path) {
  char prefix[PATH_MAX];
  const size_t length = strlen(path);
  if (length >= sizeof prefix) return;
  for (size_t end = 1; end <= length; ++end) {
    if (end < length && path[end] != '/') continue;
    memcpy(prefix, path, end);
    prefix[end] = '\0';
    mkdir(prefix, 0700);
  }
}

static int WritableByOthers(const struct stat* info) { return (info->st_mode & (S_IWGRP | S_IWOTH)) != 0; }

static int IsPrivateDirectory(const struct stat* info) {
  return info->st_uid == geteuid() && !WritableByOthers(info);
}

/* Nobody else may rename the map directory away or put another in its place. */
static int IsSafeParent(const struct stat* info) {
  return (info->st_uid == geteuid() || info->st_uid == 0) && (!WritableByOthers(info) || (info->st_mode & S_ISVTX));
}

int DriveMapOpenDirectory(const char* path, int create) {
  if (create) CreateFolders(path);
  const int directory = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory < 0) return -1;
  const int parent = openat(directory, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat own;
  struct stat above;
  const int safe = parent >= 0 && fstat(directory, &own) == 0 && fstat(parent, &above) == 0 &&
                   IsPrivateDirectory(&own) && IsSafeParent(&above);
  if (parent >= 0) close(parent);
  if (!safe) {
    close(directory);
    errno = EACCES;
    return -1;
  }
  return directory;
}

static void TargetName(char letter, char* name) { snprintf(name, kNameBytes, "%c:", letter); }
static void IdentityName(char letter, char* name) { snprintf(name, kNameBytes, ".%c:id", letter); }
static void RunName(char letter, char* name) { snprintf(name, kNameBytes, ".%c:run", letter); }

/* The link's text: 1, or 0 with errno set (ENAMETOOLONG when it does not fit). */
static int ReadLinkText(int directory, const char* name, char* text, size_t size) {
  const ssize_t length = readlinkat(directory, name, text, size);
  if (length < 0) return 0;
  if ((size_t)length >= size) {
    errno = ENAMETOOLONG;
    return 0;
  }
  text[length] = '\0';
  return 1;
}

/* Writes the link beside its place and renames it over, so a reader sees the old link or the new one. */
static int ReplaceLink(int directory, const char* name, const char* text) {
  char scratch[kNameBytes + 8];
  snprintf(scratch, sizeof scratch, "%s.new", name);
  unlinkat(directory, scratch, 0);
  if (symlinkat(text, directory, scratch) != 0) return 0;
  if (renameat(directory, scratch, directory, name) != 0) {
    const int error = errno;
    unlinkat(directory, scratch, 0);
    errno = error;
    return 0;
  }
  return 1;
}

static int RemoveLink(int directory, const char* name) { return unlinkat(directory, name, 0) == 0 || errno == ENOENT; }

int DriveMapReadLetter(int directory, char letter, char* target, size_t targetSize, char* identity,
                       size_t identitySize) {
  char name[kNameBytes];
  TargetName(letter, name);
  if (!ReadLinkText(directory, name, target, targetSize)) return 0;
  IdentityName(letter, name);
  if (!ReadLinkText(directory, name, identity, identitySize)) identity[0] = '\0';
  return 1;
}

int DriveMapWriteIdentity(int directory, char letter, const char* identity) {
  char name[kNameBytes];
  IdentityName(letter, name);
  return ReplaceLink(directory, name, identity);
}

int DriveMapWriteLetter(int directory, char letter, const char* target, const char* identity, pid_t runOwner) {
  char name[kNameBytes];
  if (!DriveMapWriteIdentity(directory, letter, identity)) return 0;
  RunName(letter, name);
  if (runOwner != 0) {
    char owner[kRunOwnerBytes];
    snprintf(owner, sizeof owner, "%ld", (long)runOwner);
    if (!ReplaceLink(directory, name, owner)) return 0;
  } else if (!RemoveLink(directory, name)) {
    return 0;
  }
  TargetName(letter, name);
  return ReplaceLink(directory, name, target);
}

int DriveMapRemoveLetter(int directory, char letter) {
  char name[kNameBytes];
  TargetName(letter, name);
  if (!RemoveLink(directory, name)) return 0;
  IdentityName(letter, name);
  RemoveLink(directory, name);
  RunName(letter, name);
  RemoveLink(directory, name);
  return 1;
}

pid_t DriveMapRunOwner(int directory, char letter) {
  char name[kNameBytes];
  char owner[kRunOwnerBytes];
  RunName(letter, name);
  if (!ReadLinkText(directory, name, owner, sizeof owner)) return 0;
  char* end = NULL;
  const long pid = strtol(owner, &end, 10);
  return *end == '\0' && pid > 0 && pid <= INT_MAX ? (pid_t)pid : 0;
}

int CardOpen(const char* path, int flags) {
  struct open_how how;
  memset(&how, 0, sizeof how);
  /* A path-only descriptor opens nothing, and openat2 takes no other flag beside it. */
  const int extra = (flags & O_PATH) != 0 ? O_CLOEXEC : O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  how.flags = (uint64_t)(flags | extra);
  how.resolve = RESOLVE_NO_SYMLINKS;
  const int fd = (int)syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !(S_ISBLK(info.st_mode) || S_ISREG(info.st_mode))) {
    close(fd);
    errno = ENOTBLK;
    return -1;
  }
  if ((flags & (O_PATH | O_NONBLOCK)) == 0) {
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
      const int error = errno;
      close(fd);
      errno = error;
      return -1;
    }
  }
  return fd;
}

/* The identity's text of a block device from its number, disk sequence number and, for a loop
 * device, the device and inode of its backing file. */
static int BlockIdentityText(dev_t device, uint64_t sequence, dev_t backingDevice, ino_t backingInode, char* text,
                             size_t size) {
  if (major(device) == LOOP_MAJOR) {
    return snprintf(text, size, "loop %llu %llu %llu %llu", (unsigned long long)device, (unsigned long long)sequence,
                    (unsigned long long)backingDevice, (unsigned long long)backingInode);
  }
  return snprintf(text, size, "block %llu %llu", (unsigned long long)device, (unsigned long long)sequence);
}

static int FinishIdentity(int length, size_t size) {
  if (length < 0 || (size_t)length >= size) {
    errno = ENAMETOOLONG;
    return 0;
  }
  return 1;
}

/* The identity's text of an image file. Device and inode alone would take a file made where another
 * was deleted, with its inode number, for the old card: its birth time tells them apart, or on a file
 * system that keeps none, its inode generation. */
static int ImageIdentityText(int fd, const struct stat* info, char* text, size_t size) {
  struct statx born;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &born) == 0 && (born.stx_mask & STATX_BTIME) != 0) {
    return snprintf(text, size, "image %llu %llu born %lld.%09u", (unsigned long long)info->st_dev,
                    (unsigned long long)info->st_ino, (long long)born.stx_btime.tv_sec, born.stx_btime.tv_nsec);
  }
  int generation = 0;
  if (ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) {
    return snprintf(text, size, "image %llu %llu generation %u", (unsigned long long)info->st_dev,
                    (unsigned long long)info->st_ino, (unsigned)generation);
  }
  return snprintf(text, size, "image %llu %llu", (unsigned long long)info->st_dev, (unsigned long long)info->st_ino);
}

int CardIdentityOf(int fd, char* text, size_t size) {
  struct stat info;
  if (fstat(fd, &info) != 0) return 0;
  int length;
  if (S_ISREG(info.st_mode)) {
    length = ImageIdentityText(fd, &info, text, size);
  } else if (S_ISBLK(info.st_mode)) {
    uint64_t sequence = 0;
    struct loop_info64 loop;
    memset(&loop, 0, sizeof loop);
    if (ioctl(fd, BLKGETDISKSEQ, &sequence) != 0) return 0;
    if (major(info.st_rdev) == LOOP_MAJOR && ioctl(fd, LOOP_GET_STATUS64, &loop) != 0) return 0;
    length = BlockIdentityText(info.st_rdev, sequence, (dev_t)loop.lo_device, (ino_t)loop.lo_inode, text, size);
  } else {
    errno = ENOTBLK;
    return 0;
  }
  return FinishIdentity(length, size);
}

int BlockSysfsLine(dev_t device, const char* attribute, char* line, size_t size) {
  char path[PATH_MAX];
  snprintf(path, sizeof path, "/sys/dev/block/%u:%u/%s", major(device), minor(device), attribute);
  FILE* file = fopen(path, "re");
  if (file == NULL) return 0;
  const int read = fgets(line, (int)size, file) != NULL;
  fclose(file);
  if (read) line[strcspn(line, "\n")] = '\0';
  return read;
}

int BlockIdentityFromSysfs(dev_t device, char* text, size_t size) {
  char line[PATH_MAX];
  if (!BlockSysfsLine(device, "diskseq", line, sizeof line)) return 0;
  const uint64_t sequence = strtoull(line, NULL, 10);
  struct stat backing;
  memset(&backing, 0, sizeof backing);
  if (major(device) == LOOP_MAJOR && (!BlockSysfsLine(device, "loop/backing_file", line, sizeof line) ||
                                      stat(line, &backing) != 0)) {
    return 0;
  }
  return FinishIdentity(BlockIdentityText(device, sequence, backing.st_dev, backing.st_ino, text, size), size);
}

int DriveMapOpenCard(int directory, char letter, int flags) {
  char target[PATH_MAX];
  char recorded[CARD_IDENTITY_BYTES];
  char actual[CARD_IDENTITY_BYTES];
  if (!DriveMapReadLetter(directory, letter, target, sizeof target, recorded, sizeof recorded)) return -1;
  /* The program writes absolute targets; a relative one would be read against the working directory. */
  if (target[0] != '/') {
    errno = ENOENT;
    return -1;
  }
  const int fd = CardOpen(target, flags);
  if (fd < 0) return -1;
  if (!CardIdentityOf(fd, actual, sizeof actual) || recorded[0] == '\0' || strcmp(actual, recorded) != 0) {
    close(fd);
    errno = ESTALE;
    return -1;
  }
  return fd;
}

int DriveCardOpen(unsigned driveNumber, int flags) {
  char path[PATH_MAX];
  if (driveNumber < 1 || driveNumber > kDriveCount) {
    errno = ENOENT;
    return -1;
  }
  if (!DriveMapPath(path, sizeof path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int directory = DriveMapOpenDirectory(path, 0);
  if (directory < 0) return -1;
  const int fd = DriveMapOpenCard(directory, (char)('a' + driveNumber - 1), flags);
  const int error = errno;
  close(directory);
  errno = error;
  return fd;
}
