# SPDX-License-Identifier: GPL-3.0-or-later
"""A file system of simulated cards: each file is a card whose storage follows a counterfeit model,
so that a loop device over it is a real block device that behaves like a fake card.

    fake_card_fs.py MOUNTPOINT NAME:SECTORS[:wrap=M][:lost=R[:fill=zeros|ones]][:fail=S...][:fail-read=S]
                    [:fail-after=N][:fail-flush][:hold=S] ...

wrap=M        addresses wrap onto the storage at M sectors
lost=R        storage from sector R up drops what is written; reads give zeros (or 0xFF with fill=ones)
fail=S[@K]    a write that covers sector S fails with EIO and writes nothing; with @K only the K-th such
              write and those after it (the field may repeat)
fail-read=S   every read that covers sector S fails with EIO
fail-after=N  every write after the first N fails with EIO
fail-flush    every fsync fails with EIO
hold=S        the first write that covers sector S waits, with the file NAME.held in the folder
              $FAKE_CARD_CONTROL, until the file NAME.release appears there: a test holds a run at a
              point of its choosing, whatever the machine's speed

Runs in the foreground until unmounted. Every read and write reaches the model (direct_io), so the
kernel's page cache cannot hide what the model does. Requests are served on threads of their own, so
a held write keeps no other request (a flush, a close) waiting."""

import errno
import os
import stat
import sys
import time

from fusepy import FUSE, FuseOSError, Operations

SECTOR = 512


class Card:
    def __init__(self, description):
        fields = description.split(":")
        self.name = fields[0]
        self.sectors = int(fields[1])
        self.wrap = 0
        self.lost = 0
        self.fill = b"\0" * SECTOR
        self.failing = {}  # sector: the first write covering it that fails
        self.fail_after = None
        self.failing_read = None
        self.hold = None
        self.fail_flush = False
        self.writes = 0
        self.covering = {}  # sector: writes that covered it so far
        for field in fields[2:]:
            if field == "fail-flush":
                self.fail_flush = True
                continue
            key, value = field.split("=")
            if key == "wrap":
                self.wrap = int(value)
            elif key == "lost":
                self.lost = int(value)
            elif key == "fill":
                self.fill = (b"\xff" if value == "ones" else b"\0") * SECTOR
            elif key == "fail":
                sector, _, first = value.partition("@")
                self.failing[int(sector)] = int(first or 1)
            elif key == "fail-read":
                self.failing_read = int(value)
            elif key == "fail-after":
                self.fail_after = int(value)
            elif key == "hold":
                self.hold = int(value)
            else:
                raise SystemExit(f"unknown model field {key}")
        self.storage = {}

    def location(self, sector):
        return sector % self.wrap if self.wrap else sector

    def dropped(self, location):
        return self.lost and location >= self.lost

    def read(self, size, offset):
        if self.failing_read is not None and self.covers(self.failing_read, offset, size):
            raise FuseOSError(errno.EIO)
        out = bytearray()
        end = min(offset + size, self.sectors * SECTOR)
        position = offset
        while position < end:
            sector, within = divmod(position, SECTOR)
            location = self.location(sector)
            data = self.fill if self.dropped(location) else self.storage.get(location, b"\0" * SECTOR)
            piece = data[within:min(SECTOR, within + end - position)]
            out += piece
            position += len(piece)
        return bytes(out)

    @staticmethod
    def covers(sector, offset, length):
        return offset // SECTOR <= sector < (offset + length + SECTOR - 1) // SECTOR

    def wait_for_release(self):
        control = os.environ["FAKE_CARD_CONTROL"]
        open(os.path.join(control, self.name + ".held"), "w").close()
        release = os.path.join(control, self.name + ".release")
        while not os.path.exists(release):
            time.sleep(0.01)
        self.hold = None

    def write(self, data, offset):
        self.writes += 1
        if self.hold is not None and self.covers(self.hold, offset, len(data)):
            self.wait_for_release()
        failed = self.fail_after is not None and self.writes > self.fail_after
        for sector, first in self.failing.items():
            if self.covers(sector, offset, len(data)):
                self.covering[sector] = self.covering.get(sector, 0) + 1
                failed = failed or self.covering[sector] >= first
        if failed:
            raise FuseOSError(errno.EIO)
        position = 0
        while position < len(data):
            sector, within = divmod(offset + position, SECTOR)
            location = self.location(sector)
            take = min(SECTOR - within, len(data) - position)
            if not self.dropped(location):
                current = bytearray(self.storage.get(location, b"\0" * SECTOR))
                current[within:within + take] = data[position:position + take]
                self.storage[location] = bytes(current)
            position += take
        return len(data)


class CardFiles(Operations):
    def __init__(self, cards):
        self.cards = {"/" + card.name: card for card in cards}
        self.started = time.time()

    def getattr(self, path, fh=None):
        times = dict(st_atime=self.started, st_mtime=self.started, st_ctime=self.started)
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2, **times)
        card = self.cards.get(path)
        if card is None:
            raise FuseOSError(errno.ENOENT)
        return dict(st_mode=stat.S_IFREG | 0o600, st_nlink=1, st_size=card.sectors * SECTOR, **times)

    def readdir(self, path, fh):
        return [".", ".."] + [name[1:] for name in self.cards]

    def open(self, path, flags):
        if path not in self.cards:
            raise FuseOSError(errno.ENOENT)
        return 0

    def read(self, path, size, offset, fh):
        return self.cards[path].read(size, offset)

    def write(self, path, data, offset, fh):
        return self.cards[path].write(data, offset)

    def truncate(self, path, length, fh=None):
        raise FuseOSError(errno.EPERM)

    def fsync(self, path, datasync, fh):
        if self.cards[path].fail_flush:
            raise FuseOSError(errno.EIO)
        return 0

    def flush(self, path, fh):
        return 0


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    cards = [Card(description) for description in sys.argv[2:]]
    FUSE(CardFiles(cards), sys.argv[1], foreground=True, direct_io=True, nothreads=False)


if __name__ == "__main__":
    main()
