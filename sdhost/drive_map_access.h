/* SPDX-License-Identifier: GPL-3.0-or-later */
/* The drive map as the program and the host libraries share it: where it lives, when its links may
 * be used, how a card is opened and how the card a letter was made for is recognised. Both sides
 * build this one source, so they can never disagree about which disk a drive letter names.
 *
 * The map is a directory of symbolic links. For drive letter e:
 *   "e:"     the card: an absolute path, free of links, to a whole-disk block device or an image file
 *   ".e:id"  the identity of the card the letter was made for (CardIdentityOf's text)
 *   ".e:run" present only for a letter made for one run of the command line: that process's id
 * The program writes a letter's identity before its target and removes the target first, so a reader
 * that meets a letter while it changes sees a target and an identity that do not match, and refuses. */
#ifndef SDHOST_DRIVE_MAP_ACCESS_H
#define SDHOST_DRIVE_MAP_ACCESS_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CARD_IDENTITY_BYTES 96

/* The map directory: $CARDWRIGHT_DOSDEVICES, else $XDG_RUNTIME_DIR/cardwright/dosdevices, else for
 * root /run/cardwright/dosdevices, and for another user /run/user/<uid>/cardwright/dosdevices where
 * /run/user/<uid> is there, else /tmp/cardwright-<uid>/dosdevices. The variables are ignored only in a
 * set-user-ID or file-capability program. 1, or 0 when the path does not fit in `size`. */
int DriveMapPath(char* path, size_t size);

/* Opens the map directory at `path` without following a link in its place, creating what is missing
 * (each folder mode 0700) when `create` is set. The directory must be this user's and writable by
 * nobody else, and its parent this user's or root's and writable by nobody else unless sticky: only
 * then are its links the program's. -1 with errno set otherwise (EACCES for a directory that is not
 * private). */
int DriveMapOpenDirectory(const char* path, int create);

/* Drive `letter`'s target and the identity recorded for it (an empty text when none is). 1, or 0 with
 * errno set when the letter has no link. */
int DriveMapReadLetter(int directory, char letter, char* target, size_t targetSize, char* identity,
                       size_t identitySize);

/* Writes drive `letter`'s identity, run owner (0: the letter is kept) and target, each replaced in
 * one step. 1, or 0 with errno set. */
int DriveMapWriteLetter(int directory, char letter, const char* target, const char* identity, pid_t runOwner);

/* Rewrites the identity of a letter whose target stays. */
int DriveMapWriteIdentity(int directory, char letter, const char* identity);

/* Removes the letter: its target first, then what was recorded about it. 1, or 0 with errno set when
 * the target is there and cannot be removed. */
int DriveMapRemoveLetter(int directory, char letter);

/* The process a one-run letter belongs to; 0 for a kept letter. */
pid_t DriveMapRunOwner(int directory, char letter);

/* Opens a card's device or image with `flags`: never blocking, following no link anywhere on the
 * path, and only when it is a block device or a regular file (ENOTBLK otherwise). The descriptor is
 * blocking again when returned. -1 with errno set otherwise. */
int CardOpen(const char* path, int flags);

/* What makes the card open on `fd` this card: a block device's number and disk sequence number (it
 * changes with each medium and each attach of a loop device), a loop device's backing file, an image
 * file's device and inode. 1, or 0 with errno set. */
int CardIdentityOf(int fd, char* text, size_t size);

/* The identity CardIdentityOf gives a block device, read from sysfs, so that a user who may not open
 * the device can tell it too (a loop device's backing file must be one the user can look at). 1, or 0
 * with errno set. */
int BlockIdentityFromSysfs(dev_t device, char* text, size_t size);

/* The first line of a block device's attribute in sysfs ("size", "ro", ...), without its line end: 1,
 * or 0 when it cannot be read. */
int BlockSysfsLine(dev_t device, const char* attribute, char* line, size_t size);

/* Opens drive `letter`'s card in `directory` as CardOpen does, then checks that it is still the card
 * the letter was made for: ESTALE when it is not, or when no identity was recorded. */
int DriveMapOpenCard(int directory, char letter, int flags);

/* DriveMapOpenCard for drive n (1 = A:) of the map DriveMapPath names, which must already exist. */
int DriveCardOpen(unsigned driveNumber, int flags);

#ifdef __cplusplus
}
#endif

#endif
