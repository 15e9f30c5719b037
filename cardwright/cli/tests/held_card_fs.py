# SPDX-License-Identifier: GPL-3.0-or-later
"""A file system with one card file whose run stops at a chosen point until the test lets it go, so
that a test acts while a run has the card in hand, however fast or slow the machine is.

    held_card_fs.py MOUNTPOINT BACKING_FILE HOLD CONTROL_FOLDER

The card file bears BACKING_FILE's name and reads and writes BACKING_FILE. HOLD says where the gate
closes: a sector number for the first write that reaches that sector (from then on every write
waits), or "read" for the first read through a descriptor opened for writing by a process that has
the card locked for itself (flock; that read waits, and a run reads the card after taking it, before
it writes). While the gate
is closed CONTROL_FOLDER/held exists; the test creates CONTROL_FOLDER/release to open it. A held read
keeps the kernel's lock on the file free, where a held write keeps it, so other programs can still
open, read and flush the card. Runs in the foreground until unmounted; each request has a thread of
its own."""

import errno
import os
import stat
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations, fuse_get_context

SECTOR = 512


class HeldCard(Operations):
    def __init__(self, mountpoint, backing, hold, control):
        self.mountpoint = mountpoint
        self.card_lock_id = None
        self.name = "/" + os.path.basename(backing)
        self.fd = os.open(backing, os.O_RDWR)
        self.hold_read = hold == "read"
        self.hold_at = None if self.hold_read else int(hold) * SECTOR
        self.held_mark = os.path.join(control, "held")
        self.release_mark = os.path.join(control, "release")
        self.gate = "open"  # then "closed" while a run is held, then "used"
        self.held_fh = None
        self.gate_guard = threading.Lock()
        self.writable = set()  # handles of the descriptors opened for writing
        self.handles = 0
        self.started = time.time()

    # Whether a request waits: it closes the open gate when it has reached the point, and while the
    # gate is closed every write waits, but of the reads only those through the descriptor that
    # closed it.
    def close_gate_if(self, reached, fh):
        with self.gate_guard:
            if self.gate == "open" and reached:
                self.gate = "closed"
                self.held_fh = fh
                open(self.held_mark, "w").close()
            return self.gate == "closed" and (not self.hold_read or fh == self.held_fh)

    # Whether the process of the calling thread has the card locked for itself: its exclusive flock
    # stands in /proc/locks ("1: FLOCK  ADVISORY  WRITE PID MAJOR:MINOR:INODE 0 EOF").
    def caller_holds_card(self):
        if self.card_lock_id is None:
            card = os.stat(self.mountpoint + self.name)  # answered by another of our threads
            self.card_lock_id = f"{os.major(card.st_dev):02x}:{os.minor(card.st_dev):02x}:{card.st_ino}"
        thread = fuse_get_context()[2]
        with open(f"/proc/{thread}/status") as status:
            process = next(line.split()[1] for line in status if line.startswith("Tgid:"))
        with open("/proc/locks") as locks:
            return any(fields[1:6] == ["FLOCK", "ADVISORY", "WRITE", process, self.card_lock_id]
                       for fields in (line.split() for line in locks))

    def wait_at_gate(self):
        # Waits for the test, not for a time: the run stays held however long the test takes.
        while not os.path.exists(self.release_mark):
            time.sleep(0.01)
        with self.gate_guard:
            self.gate = "used"

    def getattr(self, path, fh=None):
        times = dict(st_atime=self.started, st_mtime=self.started, st_ctime=self.started)
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2, **times)
        if path != self.name:
            raise FuseOSError(errno.ENOENT)
        return dict(st_mode=stat.S_IFREG | 0o600, st_nlink=1, st_size=os.fstat(self.fd).st_size, **times)

    def readdir(self, path, fh):
        return [".", "..", self.name[1:]]

    def open(self, path, flags):
        if path != self.name:
            raise FuseOSError(errno.ENOENT)
        with self.gate_guard:
            self.handles += 1
            if flags & os.O_ACCMODE != os.O_RDONLY:
                self.writable.add(self.handles)
            return self.handles

    def release(self, path, fh):
        with self.gate_guard:
            self.writable.discard(fh)
        return 0

    def read(self, path, size, offset, fh):
        if self.hold_read and self.close_gate_if(fh in self.writable and self.caller_holds_card(), fh):
            self.wait_at_gate()
        return os.pread(self.fd, size, offset)

    def write(self, path, data, offset, fh):
        if not self.hold_read and self.close_gate_if(offset + len(data) > self.hold_at, fh):
            self.wait_at_gate()
        return os.pwrite(self.fd, data, offset)

    def truncate(self, path, length, fh=None):
        raise FuseOSError(errno.EPERM)

    def fsync(self, path, datasync, fh):
        os.fsync(self.fd)
        return 0

    def flush(self, path, fh):
        return 0


def main():
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    mountpoint, backing, hold, control = sys.argv[1:]
    FUSE(HeldCard(mountpoint, backing, hold, control), mountpoint, foreground=True, direct_io=True,
         nothreads=False)


if __name__ == "__main__":
    main()
