# SPDX-License-Identifier: GPL-3.0-or-later
"""A file system of simulated cards: each file is a card whose storage follows a counterfeit model,
so that a loop device over it is a real block device that behaves like a fake card.

    fake_card_fs.py [--notify FIFO --release FIFO] MOUNTPOINT NAME:SECTORS[:FIELD=VALUE]... ...
        (the options may come anywhere)

wrap=M            addresses wrap onto the storage at M sectors
lost=R            storage from sector R up drops what is written; reads give zeros (or 0xFF with fill=ones)
fill=ones         what a lost sector reads as
readerr=R         sectors from R up drop what is written and fail every read with EIO
fail=S[@K]        a write that covers sector S fails with EIO and writes nothing; with @K only the K-th
                  such write and those after it (the field may repeat)
fail-read=S       every read that covers sector S fails with EIO
fail-after=N      every write after the first N fails with EIO
fail-flush        every fsync fails with EIO
flaky=N           every N-th write fails once with EIO
cache=BYTES       a write cache of that size in front of the storage, least recently written out first
smallcache=BYTES  the same, keeping only writes of 4 KiB or less
seed=N            storage never written holds a pattern of its sector and N: a card in use
hold=S            the first write that covers sector S waits, with the file NAME.held in the folder
                  $FAKE_CARD_CONTROL, until the file NAME.release appears there

Writing to MOUNTPOINT/control steers the cards, one command per write:
    hold NAME read|write SECTOR|any NTH [after AFTER WRITES]
        the NTH request of that kind that covers SECTOR blocks, counted from now or, with "after",
        from the WRITES-th write that covers sector AFTER on: the file system writes "held NAME" to
        the notify FIFO and waits for a line on the release FIFO. "go" lets the request go on,
        "remove" fails it and every later request of the card with EIO, as a card pulled out.
    remove NAME / insert NAME
        every request of the card fails with EIO from now on / the card answers again

A test holds a run at a point of its choosing with either kind of hold, whatever the machine's speed.
Runs in the foreground until unmounted. Every read and write reaches the model (direct_io), so the
kernel's page cache cannot hide what the model does. Requests are served on threads of their own, so
a held request keeps no other request (a flush, a close) waiting; the model itself serves one at a time."""

import collections
import errno
import os
import stat
import struct
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations

SECTOR = 512
SMALL_WRITE = 4096


class Hold:
    def __init__(self, kind, where, nth, after=None, writes=0):
        self.kind = kind
        self.where = where
        self.left = nth
        self.after = after
        self.writes = writes

    def wrote(self, first, last):
        if self.after is not None and first <= self.after <= last:
            self.writes -= 1
            if self.writes == 0:
                self.after = None

    def matches(self, kind, first, last):
        if self.after is not None or kind != self.kind:
            return False
        if self.where is not None and not first <= self.where <= last:
            return False
        self.left -= 1
        return self.left == 0


class Card:
    def __init__(self, description):
        fields = description.split(":")
        self.name = fields[0]
        self.sectors = int(fields[1])
        self.wrap = 0
        self.lost = 0
        self.readerr = 0
        self.failing = {}  # sector: the first write covering it that fails
        self.covering = {}  # sector: writes that covered it so far
        self.failing_read = None
        self.fail_after = None
        self.fail_flush = False
        self.flaky = 0
        self.cache_sectors = 0
        self.small_only = False
        self.seed = None
        self.fill = b"\0" * SECTOR
        self.hold_at = None
        for field in fields[2:]:
            if field == "fail-flush":
                self.fail_flush = True
                continue
            key, value = field.split("=")
            if key == "wrap":
                self.wrap = int(value)
            elif key == "lost":
                self.lost = int(value)
            elif key == "readerr":
                self.readerr = int(value)
            elif key == "fail":
                sector, _, first = value.partition("@")
                self.failing[int(sector)] = int(first or 1)
            elif key == "fail-read":
                self.failing_read = int(value)
            elif key == "fail-after":
                self.fail_after = int(value)
            elif key == "flaky":
                self.flaky = int(value)
            elif key in ("cache", "smallcache"):
                self.cache_sectors = int(value) // SECTOR
                self.small_only = key == "smallcache"
            elif key == "seed":
                self.seed = int(value)
            elif key == "fill":
                self.fill = (b"\xff" if value == "ones" else b"\0") * SECTOR
            elif key == "hold":
                self.hold_at = int(value)
            else:
                raise SystemExit(f"unknown model field {key}")
        self.storage = {}
        self.cache = collections.OrderedDict()
        self.writes = 0
        self.removed = False
        self.hold = None
        self.lock = threading.Lock()

    def location(self, sector):
        return sector % self.wrap if self.wrap else sector

    def dropped(self, location):
        return (self.lost and location >= self.lost) or (self.readerr and location >= self.readerr)

    def background(self, location):
        if self.seed is None:
            return b"\0" * SECTOR
        return struct.pack("<QQ", location, self.seed) * (SECTOR // 16)

    def stored(self, sector):
        if sector in self.cache:
            return self.cache[sector]
        location = self.location(sector)
        if self.dropped(location):
            return self.fill
        return self.storage.get(location) or self.background(location)

    def store(self, sector, data):
        location = self.location(sector)
        if not self.dropped(location):
            self.storage[location] = data

    @staticmethod
    def covers(sector, offset, length):
        return offset // SECTOR <= sector < (offset + length + SECTOR - 1) // SECTOR

    def read(self, size, offset):
        end = min(offset + size, self.sectors * SECTOR)
        if end <= offset:
            return b""
        first, last = offset // SECTOR, (end - 1) // SECTOR
        with self.lock:
            if self.failing_read is not None and self.covers(self.failing_read, offset, size):
                raise FuseOSError(errno.EIO)
            if self.readerr and any(self.location(s) >= self.readerr for s in range(first, last + 1)):
                raise FuseOSError(errno.EIO)
            out = b"".join(self.stored(s) for s in range(first, last + 1))
        start = offset - first * SECTOR
        return out[start:start + end - offset]

    # The hold=S field: the first write that covers S waits for the release file.
    def wait_for_release(self):
        control = os.environ["FAKE_CARD_CONTROL"]
        open(os.path.join(control, self.name + ".held"), "w").close()
        release = os.path.join(control, self.name + ".release")
        while not os.path.exists(release):
            time.sleep(0.01)

    def write(self, data, offset):
        with self.lock:
            self.writes += 1
            held = self.hold_at is not None and self.covers(self.hold_at, offset, len(data))
            if held:
                self.hold_at = None
        if held:
            self.wait_for_release()
        first, last = offset // SECTOR, (offset + len(data) - 1) // SECTOR
        with self.lock:
            failed = self.fail_after is not None and self.writes > self.fail_after
            failed = failed or bool(self.flaky and self.writes % self.flaky == 0)
            for sector, first_failing in self.failing.items():
                if self.covers(sector, offset, len(data)):
                    self.covering[sector] = self.covering.get(sector, 0) + 1
                    failed = failed or self.covering[sector] >= first_failing
            if failed:
                raise FuseOSError(errno.EIO)
            cached = self.cache_sectors and (not self.small_only or len(data) <= SMALL_WRITE)
            for sector in range(first, last + 1):
                current = bytearray(self.stored(sector))
                lo = max(offset, sector * SECTOR)
                hi = min(offset + len(data), (sector + 1) * SECTOR)
                current[lo - sector * SECTOR:hi - sector * SECTOR] = data[lo - offset:hi - offset]
                if cached:
                    self.cache[sector] = bytes(current)
                    self.cache.move_to_end(sector)
                else:
                    self.cache.pop(sector, None)
                    self.store(sector, bytes(current))
            while len(self.cache) > self.cache_sectors:
                sector, content = self.cache.popitem(last=False)
                self.store(sector, content)
        return len(data)


class CardFiles(Operations):
    def __init__(self, cards, notify, release):
        self.cards = {"/" + card.name: card for card in cards}
        # Not "release": that is the name of an operation of the file system.
        self.notify_fifo = notify
        self.release_fifo = release
        self.started = time.time()

    def getattr(self, path, fh=None):
        times = dict(st_atime=self.started, st_mtime=self.started, st_ctime=self.started)
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2, **times)
        if path == "/control":
            return dict(st_mode=stat.S_IFREG | 0o200, st_nlink=1, st_size=0, **times)
        card = self.cards.get(path)
        if card is None:
            raise FuseOSError(errno.ENOENT)
        return dict(st_mode=stat.S_IFREG | 0o600, st_nlink=1, st_size=card.sectors * SECTOR, **times)

    def readdir(self, path, fh):
        return [".", ".."] + [name[1:] for name in self.cards]

    def open(self, path, flags):
        if path not in self.cards and path != "/control":
            raise FuseOSError(errno.ENOENT)
        return 0

    def command(self, words):
        card = self.cards["/" + words[1]]
        with card.lock:
            if words[0] == "hold":
                where = None if words[3] == "any" else int(words[3])
                after = (int(words[6]), int(words[7])) if len(words) > 7 and words[5] == "after" else (None, 0)
                card.hold = Hold(words[2], where, int(words[4]), *after)
            elif words[0] == "remove":
                card.removed = True
            elif words[0] == "insert":
                card.removed = False
            else:
                raise FuseOSError(errno.EINVAL)

    # A request the test holds through the control file: it says so, then waits for the word that
    # lets it go.
    def held(self, card, kind, offset, size):
        first, last = offset // SECTOR, (offset + max(size, 1) - 1) // SECTOR
        with card.lock:
            if card.removed:
                raise FuseOSError(errno.EIO)
            if card.hold is None or not card.hold.matches(kind, first, last):
                return
            card.hold = None
        with open(self.notify_fifo, "w") as out:
            out.write(f"held {card.name}\n")
        with open(self.release_fifo) as words:
            word = words.readline().strip()
        if word == "remove":
            card.removed = True
            raise FuseOSError(errno.EIO)

    def read(self, path, size, offset, fh):
        card = self.cards[path]
        self.held(card, "read", offset, size)
        return card.read(size, offset)

    def write(self, path, data, offset, fh):
        if path == "/control":
            self.command(data.decode().split())
            return len(data)
        card = self.cards[path]
        self.held(card, "write", offset, len(data))
        written = card.write(data, offset)
        with card.lock:
            if card.hold is not None:
                card.hold.wrote(offset // SECTOR, (offset + len(data) - 1) // SECTOR)
        return written

    def truncate(self, path, length, fh=None):
        if path == "/control":
            return 0
        raise FuseOSError(errno.EPERM)

    def fsync(self, path, datasync, fh):
        if path in self.cards and self.cards[path].fail_flush:
            raise FuseOSError(errno.EIO)
        return 0

    def flush(self, path, fh):
        return 0


def main():
    args = []
    notify = release = None
    words = iter(sys.argv[1:])
    for word in words:
        if word == "--notify":
            notify = next(words)
        elif word == "--release":
            release = next(words)
        else:
            args.append(word)
    if len(args) < 2:
        raise SystemExit(__doc__)
    cards = [Card(description) for description in args[1:]]
    FUSE(CardFiles(cards, notify, release), args[0], foreground=True, direct_io=True, nothreads=False)


if __name__ == "__main__":
    main()
