/* SPDX-License-Identifier: GPL-3.0-or-later */
/* The calls an SD host library exports, and the statuses it returns besides 0.
 *
 * liblumecore.so exports the plain names (DDInit, ...); libvantor.so and libvantorretry.so export the
 * same calls prefixed with SD_W2k_ and, instead of DDGetMID and DDErase, the three drive-lock entries.
 * Drive number n (1 = A:) is resolved through the drive map (drive_map_access.h): the symbolic link
 * named after the drive's letter and a colon in $CARDWRIGHT_DOSDEVICES, else
 * $XDG_RUNTIME_DIR/cardwright/dosdevices, else the user's own folder that DriveMapPath names (a
 * set-user-ID or file-capability program ignores the variables; a run as root keeps them, and is kept
 * from the caller's values by sudo's environment reset or pkexec's cleared environment). The link counts only
 * in a directory that is the user's own and closed to others, and it is the one link followed: its
 * target must be an absolute path with no link on the way. A context opens only the card the letter
 * was made for, as the identity the map recorded for it tells. Sector numbers count 512-byte sectors
 * from the card's first user-area sector.
 *
 * On Linux a drive's target is a block device or a card image file. The libraries never take the card
 * exclusively: the program's volume slot does that, and a library context must work beside it. A user
 * without the right to open the disk has the program open it: the optional entry DDRegisterOpener
 * (SD_W2k_DDRegisterOpener in the prefixed files) hands the library an opener, through which every open
 * of a drive's medium goes from then on, except the O_PATH ones that only look at what the link names.
 * The optional entry DDRegisterHalt (SD_W2k_DDRegisterHalt) hands it the question whether the program
 * has asked to stop at once: from then on a read, write or erase answers SDHOST_INTERRUPTED, and a wait
 * for the card that a signal interrupts ends instead of waiting again, so a card that stalls cannot hold
 * the program for ever.
 * The card check reads presence and write protection of a block device from sysfs, so it never needs
 * an open. DDInit opens a query's context (SDHOST_MODE_CAPACITY_QUERY without SDHOST_MODE_FORMAT)
 * read-only: closing a descriptor opened for writing makes udev look at the disk again, which a card
 * nobody has agreed to change must not see. A write on such a context is refused as on a read-only
 * medium. DDSysInit and DDSysFini count: a second DDSysInit (a second load of the same file shares its
 * state) keeps the contexts of the first, and the last DDSysFini closes every context still open. Calls
 * come from one thread at a time.
 *
 * DDWritePT copies the caller's data before it returns. The first write of an open has reached the
 * medium when it returns, so a card that refuses writing says so at once; later writes may still be in
 * flight. A write that fails in flight is reported once, by the next DDWritePT, DDReadPT or DDErase of
 * the handle or by its DDFini, after the writes before it have ended. DDReadPT sees every earlier
 * write, and DDFini returns when every write has reached the medium. */
#ifndef SDHOST_SD_HOST_API_H
#define SDHOST_SD_HOST_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses. The first three carry a meaning the format procedure relies on. */
#define SDHOST_OUT_OF_MEMORY 0x600
#define SDHOST_WRITE_PROTECTED 0x607           /* a write the medium refuses as read-only */
#define SDHOST_WRITE_PROTECTED_LUMECORE 0x1005 /* the same refusal, as liblumecore.so reports it */
#define SDHOST_IO_ERROR 0x610                  /* the medium failed a read, write or erase */
#define SDHOST_OUT_OF_RANGE 0x611              /* a transfer reaching past the user area */
#define SDHOST_CARD_GONE 0x612                 /* the card no longer answers */
#define SDHOST_OPEN_FAILED 0x613               /* the drive's device or image could not be opened */
#define SDHOST_BUSY 0x614                      /* another program holds the card exclusively */
#define SDHOST_BAD_HANDLE 0x615                /* a handle that no open context has */
#define SDHOST_NOT_READY 0x616                 /* DDSysInit has not been called */
#define SDHOST_CARD_CHANGED 0x617              /* the drive holds another card than its letter was made for */
#define SDHOST_NOT_SUPPORTED 0x618             /* sectors other than 512 bytes, or more than 2^32 of them */
#define SDHOST_INTERRUPTED 0x619               /* the program asked to stop at once (see DDRegisterHalt) */

/* Mode bits a caller may OR into the drive number of DDInit; the first alone opens the card read-only. */
#define SDHOST_MODE_CAPACITY_QUERY 0x8000
#define SDHOST_MODE_FORMAT 0x1000

/* CardStatus bits of DDChkSDCard. */
#define SDHOST_CARD_PRESENT 0x1
#define SDHOST_CARD_WRITE_PROTECTED 0x2

typedef int32_t (*DDSysInitFn)(void);
typedef int32_t (*DDSysFiniFn)(void);
typedef int32_t (*DDInitFn)(uint32_t* handle, uint32_t driveAndMode);
typedef int32_t (*DDFiniFn)(uint32_t handle);
/* Outputs 1 to 11, then the handle. Output 1: user-area sectors of output 5's size; 5: sector size in
 * bytes; 7 and 9 are single bytes. The others describe the card to callers that want them and may be
 * null; the Linux libraries have nothing to put there and set them to 0. */
typedef int32_t (*DDIdentifyFn)(uint32_t* userSectors, uint32_t* out2, uint32_t* out3, uint32_t* out4,
                                uint16_t* sectorBytes, uint32_t* out6, uint8_t* out7, uint32_t* out8,
                                uint8_t* out9, uint32_t* out10, uint32_t* out11, uint32_t handle);
typedef int32_t (*DDSecureIdentifyFn)(uint32_t* protectedSectors, uint32_t handle);
typedef int32_t (*DDReadPTFn)(uint8_t* buffer, uint32_t count, uint32_t firstSector, uint32_t handle);
typedef int32_t (*DDWritePTFn)(const uint8_t* buffer, uint32_t count, uint32_t firstSector,
                               uint32_t handle);
typedef int32_t (*DDGetMIDFn)(uint8_t* mid, uint32_t value, uint32_t handle);
typedef int32_t (*DDChkSDCardFn)(uint16_t driveNumber, uint32_t* cardStatus);
typedef int32_t (*DDEraseFn)(uint32_t firstSector, uint32_t lastSector, uint32_t handle);
typedef int32_t (*DrvLockFn)(uint16_t driveNumber);
/* Opens drive n's medium with the given open(2) flags: a descriptor that the library then owns, or -1
 * with errno set. `context` is what the program registered with it. */
typedef int (*SdHostOpener)(uint32_t driveNumber, int flags, void* context);
/* A null opener gives the library its own opens back. Always 0. */
typedef int32_t (*DDRegisterOpenerFn)(SdHostOpener opener, void* context);
/* Answers nonzero once the program has asked to stop at once (a second Ctrl-C, SIGTERM). It must be
 * safe to call at any time, also right after a signal handler ran. */
typedef int (*SdHostHalted)(void);
/* Registers the question; NULL withdraws it. Always 0. */
typedef int32_t (*DDRegisterHaltFn)(SdHostHalted halted);

#ifdef __cplusplus
}
#endif

#endif
