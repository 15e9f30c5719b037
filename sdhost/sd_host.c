/* SPDX-License-Identifier: GPL-3.0-or-later */
/* The SD host library over Linux. A card is the block device or card image file that the drive map
 * names for its drive letter (see sd_host_api.h). One source builds every file; the build chooses:
 *   SDHOST_FLAVOUR_LUMECORE     the plain names with DDGetMID and DDErase; otherwise the SD_W2k_ names
 *                               with the three drive-lock entries
 *   SDHOST_TRANSFER_ATTEMPTS=N  how often a read or write the medium fails is tried (1 unless set)
 *   SDHOST_FAULT_PLAN           test builds: faults planned through the environment (fault_plan.h)
 *   SDHOST_WITHOUT_ERASE        test builds: no DDErase
 *   SDHOST_WITHOUT_DRVUNLOCK    test builds: no SD_W2k_DrvUnlock */
#define _GNU_SOURCE

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "sdhost/drive_map_access.h"
#include "sdhost/sd_host_api.h"
#include "sdhost/sd_register_fields.h"
#include "sdhost/write_queue.h"
#ifdef SDHOST_FAULT_PLAN
#include "sdhost/fault_plan.h"
#else
#include "sdhost/no_fault_plan.h"
#endif

#define SDHOST_EXPORT __attribute__((visibility("default")))

/* The name a call is exported under: plain in liblumecore.so, prefixed in the other files. */
#ifdef SDHOST_FLAVOUR_LUMECORE
#define SDHOST_NAME(call) call
#else
#define SDHOST_NAME(call) SD_W2k_##call
#endif

#ifndef SDHOST_TRANSFER_ATTEMPTS
#define SDHOST_TRANSFER_ATTEMPTS 1
#endif

#ifdef SDHOST_FLAVOUR_LUMECORE
#define SDHOST_READ_ONLY_REFUSAL SDHOST_WRITE_PROTECTED_LUMECORE
#else
#define SDHOST_READ_ONLY_REFUSAL SDHOST_WRITE_PROTECTED
#endif

enum {
  kSectorBytes = 512,
  kDriveCount = 26,
  kMaxContexts = 16,
  kBounceBytes = 1 << 20,   /* unbuffered reads go through this buffer, piece by piece */
  kBounceAlignment = 4096,  /* satisfies O_DIRECT for every logical block size up to a page */
  kRegisterTextBytes = 160  /* the longest register text in sysfs: 128 digits and a newline */
};

static const uint64_t kSectorNumberLimit = (uint64_t)1 << 32;

typedef struct {
  int open;
  int fd;
  int blockDevice;
  int readOnly;
  int direct;        /* opened with O_DIRECT: reads go through the bounce buffer, writes the queue's */
  dev_t fileDevice;  /* what the link must still name: an image's file system and inode ... */
  ino_t fileInode;
  dev_t blockNumber; /* ... or a block device's number */
  uint64_t bytes;
  uint16_t sectorBytes;
  uint8_t* bounce;
  uint32_t drive;
  uint32_t writeCalls; /* writes asked for since the open */
  WriteQueue writes;
} Context;

static struct {
  unsigned starts; /* DDSysInit calls not yet matched by DDSysFini */
  Context contexts[kMaxContexts];
  SdHostOpener opener; /* the program's opener, or null: the library opens the card itself */
  void* openerContext;
  SdHostHalted halted; /* the program's stop question, or null */
} host;

static int Halted(void) { return host.halted != NULL && host.halted(); }

/* Opens drive `drive`'s card for access: through the program's opener when it registered one, which
 * checks the card as DriveCardOpen does. */
static int OpenDriveCard(uint32_t drive, int flags) {
  if (host.opener == NULL) return DriveCardOpen(drive, flags);
  if (drive < 1 || drive > kDriveCount) {
    errno = ENOENT;
    return -1;
  }
  return host.opener(drive, flags | O_CLOEXEC, host.openerContext);
}

/* The target of drive `drive`'s link and the identity recorded for it: 1, or 0 when the map has no
 * such link. */
static int ReadDriveLetter(uint32_t drive, char* target, size_t size, char* identity, size_t identitySize) {
  char path[PATH_MAX];
  if (drive < 1 || drive > kDriveCount || !DriveMapPath(path, sizeof path)) return 0;
  const int directory = DriveMapOpenDirectory(path, 0);
  if (directory < 0) return 0;
  const int named = DriveMapReadLetter(directory, (char)('a' + drive - 1), target, size, identity, identitySize);
  close(directory);
  return named;
}

/* The target of drive `drive`'s link: 1, or 0 when the map has no such link. */
static int ReadDriveLink(uint32_t drive, char* target, size_t size) {
  char identity[CARD_IDENTITY_BYTES];
  return ReadDriveLetter(drive, target, size, identity, sizeof identity);
}

/* 1 with the drive's medium described in `info`, 0 when the link or its target cannot be reached. */
static int StatDriveTarget(uint32_t drive, struct stat* info) {
  char target[PATH_MAX];
  if (!ReadDriveLink(drive, target, sizeof target) || target[0] != '/') return 0;
  const int fd = CardOpen(target, O_PATH);
  if (fd < 0) return 0;
  const int described = fstat(fd, info) == 0;
  close(fd);
  return described;
}

static int IsReadOnlyRefusal(int error) { return error == EROFS || error == EPERM || error == EACCES; }

static int32_t StatusFromErrno(int error) {
  if (error == ENOMEM) return SDHOST_OUT_OF_MEMORY;
  if (IsReadOnlyRefusal(error)) return SDHOST_READ_ONLY_REFUSAL;
  if (error == ENOMEDIUM || error == ENODEV || error == ENXIO) return SDHOST_CARD_GONE;
  return SDHOST_IO_ERROR;
}

static int MediumBytes(int fd, int blockDevice, uint64_t* bytes) {
  if (blockDevice) return ioctl(fd, BLKGETSIZE64, bytes) == 0;
  struct stat info;
  if (fstat(fd, &info) != 0) return 0;
  *bytes = (uint64_t)info.st_size;
  return 1;
}

/* An image is write-protected when it cannot be opened for writing. */
static int ImageReadOnly(uint32_t drive) {
  const int writable = OpenDriveCard(drive, O_RDWR);
  if (writable >= 0) close(writable);
  return writable < 0 && IsReadOnlyRefusal(errno);
}

static Context* FindContext(uint32_t handle) {
  if (handle < 1 || handle > kMaxContexts || !host.contexts[handle - 1].open) return NULL;
  return &host.contexts[handle - 1];
}

static Context* FreeContext(void) {
  for (int i = 0; i < kMaxContexts; ++i) {
    if (!host.contexts[i].open) return &host.contexts[i];
  }
  return NULL;
}

/* Waits for the writes in flight and flushes them, then lets the context go: 0, the status of a write
 * that failed and was not reported yet, or SDHOST_IO_ERROR when the flush failed. */
static int32_t CloseContext(Context* c) {
  int32_t status = WriteQueueClose(&c->writes);
  if (c->fd >= 0) {
    /* After a halt a stalled card is not waited for again. */
    if (!c->readOnly && !Halted() && (fsync(c->fd) != 0 || FaultPlanFlushFails()) && status == 0) {
      status = SDHOST_IO_ERROR;
    }
    close(c->fd);
  }
  free(c->bounce);
  memset(c, 0, sizeof *c);
  c->fd = -1;
  return status;
}

static void CloseAllContexts(void) {
  for (int i = 0; i < kMaxContexts; ++i) {
    if (host.contexts[i].open) CloseContext(&host.contexts[i]);
  }
}

/* A library unloaded with contexts open still flushes them and frees their descriptors. */
__attribute__((destructor)) static void CloseContextsAtUnload(void) { CloseAllContexts(); }

/* Block devices are written unbuffered with O_DIRECT where the logical block size allows 512-byte
 * transfers; either way the close syncs what was written. */
static int32_t PrepareBlockDevice(Context* c) {
  int readOnly = 0;
  int logicalBytes = 0;
  if (ioctl(c->fd, BLKROGET, &readOnly) != 0 || ioctl(c->fd, BLKSSZGET, &logicalBytes) != 0 ||
      logicalBytes <= 0 || logicalBytes > UINT16_MAX) {
    return SDHOST_OPEN_FAILED;
  }
  c->readOnly |= readOnly != 0;
  c->sectorBytes = (uint16_t)logicalBytes;
  const int flags = fcntl(c->fd, F_GETFL);
  c->direct = logicalBytes <= kSectorBytes && flags >= 0 && fcntl(c->fd, F_SETFL, flags | O_DIRECT) == 0;
  void* bounce = NULL;
  if (c->direct && posix_memalign(&bounce, kBounceAlignment, kBounceBytes) != 0) return SDHOST_OUT_OF_MEMORY;
  c->bounce = bounce;
  return 0;
}

/* Opens the card the drive's letter was made for; another card behind the letter is refused. A query
 * opens it for reading only. */
static int32_t OpenTarget(Context* c, int query) {
  c->readOnly = query;
  c->fd = OpenDriveCard(c->drive, query ? O_RDONLY : O_RDWR);
  if (c->fd < 0 && !query && IsReadOnlyRefusal(errno)) {
    c->fd = OpenDriveCard(c->drive, O_RDONLY);
    c->readOnly = 1;
  }
  if (c->fd < 0 && errno == ESTALE) return SDHOST_CARD_CHANGED;
  if (c->fd < 0) return errno == ENOMEM ? SDHOST_OUT_OF_MEMORY : SDHOST_OPEN_FAILED;
  struct stat info;
  if (fstat(c->fd, &info) != 0) return SDHOST_OPEN_FAILED;
  c->blockDevice = S_ISBLK(info.st_mode);
  c->fileDevice = info.st_dev;
  c->fileInode = info.st_ino;
  c->blockNumber = info.st_rdev;
  c->sectorBytes = kSectorBytes;
  return c->blockDevice ? PrepareBlockDevice(c) : 0;
}

/* 0 while the drive map still names the medium this context opened and the medium has a size; the
 * size is taken afresh, so a transfer is checked against the card as it is now. */
static int32_t CheckTarget(Context* c) {
  if (FaultPlanCardGone()) return SDHOST_CARD_GONE;
  struct stat named;
  if (!StatDriveTarget(c->drive, &named)) return SDHOST_CARD_GONE;
  const int same = c->blockDevice
                       ? S_ISBLK(named.st_mode) && named.st_rdev == c->blockNumber
                       : S_ISREG(named.st_mode) && named.st_dev == c->fileDevice && named.st_ino == c->fileInode;
  if (!same || !MediumBytes(c->fd, c->blockDevice, &c->bytes) || c->bytes == 0) return SDHOST_CARD_GONE;
  return 0;
}

/* The calls count 512-byte sectors in 32 bits: a medium with other logical sectors, or more sectors
 * than those numbers reach, cannot be formatted as it is and is not offered as a card. A medium of
 * exactly 2^32 sectors is told as 2^32 - 1 of them, the most the count carries. */
static int UsableMedium(const Context* c) {
  return c->sectorBytes == kSectorBytes && c->bytes / kSectorBytes <= kSectorNumberLimit;
}

static int32_t CheckUsable(Context* c) {
  const int32_t status = CheckTarget(c);
  if (status != 0) return status;
  return UsableMedium(c) ? 0 : SDHOST_NOT_SUPPORTED;
}

static int InUserArea(const Context* c, uint64_t firstSector, uint64_t count) {
  return firstSector + count <= c->bytes / kSectorBytes;
}

static int ReadRegisterText(const Context* c, const char* name, char* text) {
  char path[PATH_MAX];
  snprintf(path, sizeof path, "/sys/dev/block/%u:%u/device/%s", major(c->blockNumber), minor(c->blockNumber),
           name);
  FILE* file = fopen(path, "re");
  if (file == NULL) return 0;
  const int gotLine = fgets(text, kRegisterTextBytes, file) != NULL;
  fclose(file);
  return gotLine;
}

/* The kernel shows an SD card's status register only for cards on an MMC host; elsewhere (card
 * readers on USB, images) the protected area is unknown and counted as 0. */
static uint32_t ProtectedSectors(const Context* c) {
  char status[kRegisterTextBytes];
  char csd[kRegisterTextBytes];
  if (!c->blockDevice || !ReadRegisterText(c, "ssr", status) || !ReadRegisterText(c, "csd", csd)) return 0;
  return SdProtectedSectors(status, csd);
}

static int32_t ReadAll(int fd, uint8_t* data, size_t length, uint64_t offset) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = pread(fd, data + done, length - done, (off_t)(offset + done));
    if (n < 0 && errno == EINTR && Halted()) return SDHOST_INTERRUPTED;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? StatusFromErrno(errno) : SDHOST_IO_ERROR;
    done += (size_t)n;
  }
  return 0;
}

static size_t BouncePiece(size_t length, size_t done) {
  return length - done < kBounceBytes ? length - done : kBounceBytes;
}

static int32_t ReadOnce(Context* c, uint8_t* buffer, size_t length, uint64_t offset) {
  if (!c->direct) return ReadAll(c->fd, buffer, length, offset);
  for (size_t done = 0; done < length; done += kBounceBytes) {
    const size_t piece = BouncePiece(length, done);
    const int32_t status = ReadAll(c->fd, c->bounce, piece, offset + done);
    if (status != 0) return status;
    memcpy(buffer + done, c->bounce, piece);
  }
  return 0;
}

/* The fault plan's answer to one try of a device write. */
static int32_t PlannedWriteFault(uint64_t offset, size_t length) {
  return FaultPlanWriteTry((uint32_t)(offset / kSectorBytes), (uint32_t)(length / kSectorBytes));
}

/* A transfer that failed for good on a card that has gone since reports the card as gone. */
static int32_t TransferResult(Context* c, int32_t status) {
  if (status == SDHOST_IO_ERROR && CheckTarget(c) == SDHOST_CARD_GONE) return SDHOST_CARD_GONE;
  return status;
}

static int32_t HostSysInit(void) {
  if (host.starts == 0) {
    const int32_t status = FaultPlanStart();
    if (status != 0) return status;
  }
  ++host.starts;
  return 0;
}

static int32_t HostSysFini(void) {
  if (host.starts == 0) return SDHOST_NOT_READY;
  if (--host.starts == 0) CloseAllContexts();
  return 0;
}

static int32_t HostInit(uint32_t* handle, uint32_t driveAndMode) {
  if (host.starts == 0) return SDHOST_NOT_READY;
  const int32_t planned = FaultPlanInit();
  if (planned != 0) return planned;
  Context* c = FreeContext();
  if (c == NULL) return SDHOST_OUT_OF_MEMORY;
  const uint32_t drive = driveAndMode & ~(uint32_t)(SDHOST_MODE_CAPACITY_QUERY | SDHOST_MODE_FORMAT);
  const int query = (driveAndMode & SDHOST_MODE_CAPACITY_QUERY) != 0 && (driveAndMode & SDHOST_MODE_FORMAT) == 0;
  c->fd = -1;
  c->drive = drive;
  int32_t status = OpenTarget(c, query);
  if (status == 0) status = CheckTarget(c);
  if (status != 0) {
    CloseContext(c);
    return status;
  }
  c->open = 1;
  *handle = (uint32_t)(c - host.contexts) + 1;
  return 0;
}

static int32_t HostFini(uint32_t handle) {
  Context* c = FindContext(handle);
  return c == NULL ? SDHOST_BAD_HANDLE : CloseContext(c);
}

static void Put32(uint32_t* output, uint32_t value) {
  if (output != NULL) *output = value;
}

static int32_t HostIdentify(uint32_t* userSectors, uint32_t* out2, uint32_t* out3, uint32_t* out4,
                            uint16_t* sectorBytes, uint32_t* out6, uint8_t* out7, uint32_t* out8, uint8_t* out9,
                            uint32_t* out10, uint32_t* out11, uint32_t handle) {
  Context* c = FindContext(handle);
  if (c == NULL) return SDHOST_BAD_HANDLE;
  const int32_t status = CheckUsable(c);
  if (status != 0) return status;
  const uint64_t sectors = c->bytes / kSectorBytes;
  Put32(userSectors, sectors > UINT32_MAX ? UINT32_MAX : (uint32_t)sectors);
  if (sectorBytes != NULL) *sectorBytes = kSectorBytes;
  Put32(out2, 0);
  Put32(out3, 0);
  Put32(out4, 0);
  Put32(out6, 0);
  if (out7 != NULL) *out7 = 0;
  Put32(out8, 0);
  if (out9 != NULL) *out9 = 0;
  Put32(out10, 0);
  Put32(out11, 0);
  return 0;
}

static int32_t HostSecureIdentify(uint32_t* protectedSectors, uint32_t handle) {
  Context* c = FindContext(handle);
  if (c == NULL) return SDHOST_BAD_HANDLE;
  const int32_t status = CheckUsable(c);
  if (status != 0) return status;
  Put32(protectedSectors, ProtectedSectors(c));
  return 0;
}

static int32_t HostRead(uint8_t* buffer, uint32_t count, uint32_t firstSector, uint32_t handle) {
  Context* c = FindContext(handle);
  if (c == NULL) return SDHOST_BAD_HANDLE;
  if (Halted()) return SDHOST_INTERRUPTED;
  int32_t status = CheckUsable(c);
  if (status != 0) return status;
  if (!InUserArea(c, firstSector, count)) return SDHOST_OUT_OF_RANGE;
  /* A read sees every earlier write, and tells of one that failed. */
  status = WriteQueueFinish(&c->writes);
  if (status != 0) return TransferResult(c, status);
  for (int attempt = 1;; ++attempt) {
    status = ReadOnce(c, buffer, (size_t)count * kSectorBytes, (uint64_t)firstSector * kSectorBytes);
    if (status != SDHOST_IO_ERROR || attempt == SDHOST_TRANSFER_ATTEMPTS) return TransferResult(c, status);
  }
}

/* The card was checked at the open and is not looked up again for each write: one that has gone since
 * is told by the write's own error. */
static int32_t HostWrite(const uint8_t* buffer, uint32_t count, uint32_t firstSector, uint32_t handle) {
  Context* c = FindContext(handle);
  if (c == NULL) return SDHOST_BAD_HANDLE;
  if (Halted()) return SDHOST_INTERRUPTED;
  if (FaultPlanCardGone()) return SDHOST_CARD_GONE;
  if (!UsableMedium(c)) return SDHOST_NOT_SUPPORTED;
  if (!InUserArea(c, firstSector, count)) return SDHOST_OUT_OF_RANGE;
  if (c->readOnly) return SDHOST_READ_ONLY_REFUSAL;
  FaultPlanCountWrite();
  int32_t status = 0;
  if (c->writeCalls++ == 0) {
    WriteQueueInit(&c->writes, c->fd, SDHOST_TRANSFER_ATTEMPTS, PlannedWriteFault, StatusFromErrno, Halted);
  }
  status = WriteQueueAdd(&c->writes, buffer, (size_t)count * kSectorBytes, (uint64_t)firstSector * kSectorBytes);
  /* The first write of an open ends before the call returns, so a card that refuses writing says so at
   * once; later ones are reported by the next write, read, erase or close. */
  if (status == 0 && c->writeCalls == 1) status = WriteQueueFinish(&c->writes);
  return TransferResult(c, status);
}

/* Whether the block device is still the card the letter was made for, as sysfs tells it. */
static int SysfsShowsCard(dev_t device, const char* recorded) {
  char identity[CARD_IDENTITY_BYTES];
  return BlockIdentityFromSysfs(device, identity, sizeof identity) && recorded[0] != '\0' &&
         strcmp(identity, recorded) == 0;
}

/* A block device's medium and write protection, as the kernel shows them in sysfs: no open, so no
 * rights are needed to tell them. */
static uint32_t BlockDeviceStatus(dev_t device) {
  char text[32];
  uint32_t status = 0;
  if (BlockSysfsLine(device, "size", text, sizeof text) && strtoull(text, NULL, 10) > 0) {
    status |= SDHOST_CARD_PRESENT;
    if (BlockSysfsLine(device, "ro", text, sizeof text) && text[0] == '1') status |= SDHOST_CARD_WRITE_PROTECTED;
  }
  return status;
}

/* Whether the drive has a medium and whether it may be written; fails only for a drive the map does
 * not name. Another card than the letter was made for is no card of this drive. */
static int32_t HostCheckCard(uint16_t driveNumber, uint32_t* cardStatus) {
  if (host.starts == 0) return SDHOST_NOT_READY;
  *cardStatus = 0;
  char target[PATH_MAX];
  char recorded[CARD_IDENTITY_BYTES];
  if (!ReadDriveLetter(driveNumber, target, sizeof target, recorded, sizeof recorded)) return SDHOST_OPEN_FAILED;
  if (FaultPlanCardGone()) return 0;
  struct stat info;
  if (!StatDriveTarget(driveNumber, &info)) return 0;
  if (S_ISBLK(info.st_mode)) {
    if (SysfsShowsCard(info.st_rdev, recorded)) *cardStatus = BlockDeviceStatus(info.st_rdev);
    return 0;
  }
  const int fd = OpenDriveCard(driveNumber, O_RDONLY);
  if (fd < 0) return 0;
  uint64_t bytes = 0;
  if (MediumBytes(fd, 0, &bytes) && bytes > 0) {
    *cardStatus |= SDHOST_CARD_PRESENT;
    if (ImageReadOnly(driveNumber)) *cardStatus |= SDHOST_CARD_WRITE_PROTECTED;
  }
  close(fd);
  return 0;
}

static int32_t HostRegisterOpener(SdHostOpener opener, void* context) {
  host.opener = opener;
  host.openerContext = opener != NULL ? context : NULL;
  return 0;
}

static int32_t HostRegisterHalt(SdHostHalted halted) {
  host.halted = halted;
  return 0;
}

SDHOST_EXPORT int32_t SDHOST_NAME(DDSysInit)(void) { return HostSysInit(); }
SDHOST_EXPORT int32_t SDHOST_NAME(DDSysFini)(void) { return HostSysFini(); }
SDHOST_EXPORT int32_t SDHOST_NAME(DDInit)(uint32_t* handle, uint32_t driveAndMode) {
  return HostInit(handle, driveAndMode);
}
SDHOST_EXPORT int32_t SDHOST_NAME(DDFini)(uint32_t handle) { return HostFini(handle); }
SDHOST_EXPORT int32_t SDHOST_NAME(DDIdentify)(uint32_t* userSectors, uint32_t* out2, uint32_t* out3, uint32_t* out4,
                                              uint16_t* sectorBytes, uint32_t* out6, uint8_t* out7, uint32_t* out8,
                                              uint8_t* out9, uint32_t* out10, uint32_t* out11, uint32_t handle) {
  return HostIdentify(userSectors, out2, out3, out4, sectorBytes, out6, out7, out8, out9, out10, out11, handle);
}
SDHOST_EXPORT int32_t SDHOST_NAME(DDSecureIdentify)(uint32_t* protectedSectors, uint32_t handle) {
  return HostSecureIdentify(protectedSectors, handle);
}
SDHOST_EXPORT int32_t SDHOST_NAME(DDReadPT)(uint8_t* buffer, uint32_t count, uint32_t firstSector, uint32_t handle) {
  return HostRead(buffer, count, firstSector, handle);
}
SDHOST_EXPORT int32_t SDHOST_NAME(DDWritePT)(const uint8_t* buffer, uint32_t count, uint32_t firstSector,
                                             uint32_t handle) {
  return HostWrite(buffer, count, firstSector, handle);
}
SDHOST_EXPORT int32_t SDHOST_NAME(DDChkSDCard)(uint16_t driveNumber, uint32_t* cardStatus) {
  return HostCheckCard(driveNumber, cardStatus);
}
SDHOST_EXPORT int32_t SDHOST_NAME(DDRegisterOpener)(SdHostOpener opener, void* context) {
  return HostRegisterOpener(opener, context);
}
SDHOST_EXPORT int32_t SDHOST_NAME(DDRegisterHalt)(SdHostHalted halted) { return HostRegisterHalt(halted); }

#ifdef SDHOST_FLAVOUR_LUMECORE

/* The card answers as long as the drive map still names it and it has a medium; the identification
 * bytes are left as the caller gave them. */
SDHOST_EXPORT int32_t DDGetMID(uint8_t* mid, uint32_t value, uint32_t handle) {
  (void)mid;
  (void)value;
  Context* c = FindContext(handle);
  return c == NULL ? SDHOST_BAD_HANDLE : CheckUsable(c);
}

#ifndef SDHOST_WITHOUT_ERASE
/* Asks the medium to drop the range: a discard on a block device, a hole punched in an image (which
 * then reads back as zeros). */
SDHOST_EXPORT int32_t DDErase(uint32_t firstSector, uint32_t lastSector, uint32_t handle) {
  Context* c = FindContext(handle);
  if (c == NULL) return SDHOST_BAD_HANDLE;
  if (Halted()) return SDHOST_INTERRUPTED;
  int32_t status = CheckUsable(c);
  if (status != 0) return status;
  const uint64_t count = (uint64_t)lastSector - firstSector + 1;
  if (firstSector > lastSector || !InUserArea(c, firstSector, count)) return SDHOST_OUT_OF_RANGE;
  if (c->readOnly) return SDHOST_READ_ONLY_REFUSAL;
  /* The range is erased after the writes before it, and a failed one is told first. */
  status = WriteQueueFinish(&c->writes);
  if (status != 0) return TransferResult(c, status);
  status = FaultPlanErase(firstSector, lastSector);
  if (status != 0) return status;
  uint64_t range[2] = {(uint64_t)firstSector * kSectorBytes, count * kSectorBytes};
  const int done = c->blockDevice ? ioctl(c->fd, BLKDISCARD, range) == 0
                                  : fallocate(c->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                                              (off_t)range[0], (off_t)range[1]) == 0;
  return done ? 0 : TransferResult(c, StatusFromErrno(errno));
}
#endif

#else

/* The drive-lock entries have nothing to do here: the program's volume slot holds the card
 * exclusively. They answer whether the library is ready. */
static int32_t HostDriveLock(uint16_t driveNumber) {
  (void)driveNumber;
  return host.starts == 0 ? SDHOST_NOT_READY : 0;
}

SDHOST_EXPORT int32_t SD_W2k_DrvLock(uint16_t driveNumber) { return HostDriveLock(driveNumber); }
SDHOST_EXPORT int32_t SD_W2k_DrvLock2(uint16_t driveNumber) { return HostDriveLock(driveNumber); }
#ifndef SDHOST_WITHOUT_DRVUNLOCK
SDHOST_EXPORT int32_t SD_W2k_DrvUnlock(uint16_t driveNumber) { return HostDriveLock(driveNumber); }
#endif

#endif
