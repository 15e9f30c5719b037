# SPDX-License-Identifier: GPL-3.0-or-later
"""A file system of simulated cards: each file is a card whose storage follows a counterfeit model,
so that a loop device over it is a real block device that behaves like a fake card.

    fake_card_fs.py MOUNTPOINT NAME:SECTORS[:wrap=M][:lost=R[:fill=zeros|ones]] ...

wrap=M   addresses wrap onto the storage at M sectors
lost=R   storage from sector R up drops what is written; reads give zeros (or 0xFF with fill=ones)

Runs in the foreground until unmounted. Every read and write reaches the model (direct_io), so the
kernel's page cache cannot hide what the model does."""

import errno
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
        for field in fields[2:]:
            key, value = field.split("=")
            if key == "wrap":
                self.wrap = int(value)
            elif key == "lost":
                self.lost = int(value)
            elif key == "fill":
                self.fill = (b"\xff" if value == "ones" else b"\0") * SECTOR
            else:
                raise SystemExit(f"unknown model field {key}")
        self.storage = {}

    def location(self, sector):
        return sector % self.wrap if self.wrap else sector

    def dropped(self, location):
        return self.lost and location >= self.lost

    def read(self, size, offset):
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

    def write(self, data, offset):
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
        return 0

    def flush(self, path, fh):
        return 0


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    cards = [Card(description) for description in sys.argv[2:]]
    FUSE(CardFiles(cards), sys.argv[1], foreground=True, direct_io=True, nothreads=True)


if __name__ == "__main__":
    main()
