#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the seed corpora of the fuzz targets into corpus/: what cardwright-cli, mkfs.fat and
mkfs.exfat put on small and large cards, kept to the sectors that matter. Files whose names start
with "finding-" are inputs that once found a fault; they are kept as they are.

Usage: make_seeds.py BUILD_DIR   (a build with bin/cardwright-cli in it)
"""
import os
import struct
import subprocess
import sys
import tempfile

SECTOR = 512
MAX_RECORDS = 64  # as the targets read at most
HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
CARD_TARGETS = ["partition_table", "oem_parameters", "fat32_housekeeping", "format_engine", "card_inspection"]


def run(*args, **kwargs):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, **kwargs)


def nonzero_sectors(path, first, limit):
    """The first `limit` sectors from `first` on that hold anything but zeros, found through the
    file's data extents so a sparse 2 TB image reads fast."""
    found = []
    with open(path, "rb") as f:
        fd = f.fileno()
        end = os.fstat(fd).st_size
        position = first * SECTOR
        while position < end and len(found) < limit:
            try:
                data_start = os.lseek(fd, position, os.SEEK_DATA)
            except OSError:
                break
            hole = os.lseek(fd, data_start, os.SEEK_HOLE)
            sector = data_start // SECTOR
            while sector * SECTOR < hole and len(found) < limit:
                f.seek(sector * SECTOR)
                block = f.read(SECTOR)
                if block.strip(b"\0"):
                    found.append((sector, block.ljust(SECTOR, b"\0")))
                sector += 1
            position = max(hole, sector * SECTOR)
    return found


def card_image(path, options=0, protected=0, with_records=True):
    """The card-image input form of card_image.h for the image file at `path`."""
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        sector0 = f.read(SECTOR).ljust(SECTOR, b"\0")
    start = struct.unpack_from("<I", sector0, 454)[0]
    out = struct.pack("<IIB", size // SECTOR, protected, options) + sector0
    if with_records:
        for sector, block in nonzero_sectors(path, start if start * SECTOR < size else 0, MAX_RECORDS):
            out += struct.pack("<I", (sector - start) % (1 << 32)) + block
    return out


def write_seed(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


def engine_cards(cli, work):
    """Cards the engine formatted: name -> image path."""
    cards = {}
    env = dict(os.environ, CARDWRIGHT_DOSDEVICES=os.path.join(work, "dosdevices"))
    for name, sectors, extra in [
        ("fat12-80", 80, []),
        ("fat12-8m", 16384, ["--label", "PHOTOS"]),
        ("fat16-256m", 524288, ["--adjust"]),
        ("fat32-8g", 15523840, ["--label", "DEMO"]),
        ("exfat-64g", 124735488, ["--label", "Démo+1"]),
        ("exfat-2t-adjusted", 4000000000, ["--adjust"]),
    ]:
        path = os.path.join(work, name + ".img")
        with open(path, "wb") as f:
            f.truncate(sectors * SECTOR)
        run(cli, "format", path, "--yes", *extra, env=env)
        cards[name] = path
    return cards


def partitioned(work, name, total_mb, start, make_volume):
    """An image with one MBR partition from `start` to the end, holding what make_volume(path) makes."""
    path = os.path.join(work, name + ".img")
    part = os.path.join(work, name + ".part")
    total = total_mb * 1024 * 1024 // SECTOR
    with open(part, "wb") as f:
        f.truncate((total - start) * SECTOR)
    make_volume(part)
    with open(path, "wb") as f:
        f.truncate(total * SECTOR)
    entry = struct.pack("<B3sB3sII", 0, b"\xfe\xff\xff", 0x07 if "exfat" in name else 0x0C, b"\xfe\xff\xff",
                        start, total - start)
    with open(path, "r+b") as f:
        f.seek(446)
        f.write(entry)
        f.seek(510)
        f.write(b"\x55\xaa")
    run("dd", f"if={part}", f"of={path}", "bs=512", f"seek={start}", "conv=notrunc,sparse", "status=none")
    return path


def tool_cards(work):
    def superfloppy(name, size_kb, command):
        path = os.path.join(work, name + ".img")
        with open(path, "wb") as f:
            f.truncate(size_kb * 1024)
        run(*command, path)
        return path

    return {
        "mkfs-fat12-floppy": superfloppy("mkfs-fat12-floppy", 1440, ["mkfs.fat", "-F", "12", "-n", "FLOPPY"]),
        "mkfs-fat16": superfloppy("mkfs-fat16", 16384, ["mkfs.fat", "-F", "16", "-n", "SIXTEEN"]),
        "mkfs-exfat": superfloppy("mkfs-exfat", 8192, ["mkfs.exfat", "-L", "EXFAT"]),
        "mkfs-fat32-partitioned": partitioned(work, "mkfs-fat32-partitioned", 64, 2048,
                                              lambda p: run("mkfs.fat", "-F", "32", "-n", "THIRTYTWO", p)),
        "mkfs-exfat-partitioned": partitioned(work, "mkfs-exfat-partitioned", 16, 2048,
                                              lambda p: run("mkfs.exfat", "-L", "PART", p)),
    }


def raw_head(path, limit):
    with open(path, "rb") as f:
        return f.read(limit)


def main():
    build = sys.argv[1]
    cli = os.path.join(build, "bin", "cardwright-cli")
    with tempfile.TemporaryDirectory() as work:
        cards = {**engine_cards(cli, work), **tool_cards(work)}
        for name, path in cards.items():
            write_seed("partition_table", name, card_image(path, with_records=False))
            for target in CARD_TARGETS[1:]:
                write_seed(target, name, card_image(path))
        # The label and size adjustment options of the engine target, on a small card.
        write_seed("format_engine", "fat12-8m-adjust-label", card_image(cards["fat12-8m"], options=0x03))
        write_seed("format_engine", "exfat-64g-protected", card_image(cards["exfat-64g"], options=0x04, protected=65536))
        # The probe reads the first sectors of a volume; a card small enough is kept whole.
        write_seed("volume_probe", "fat12-80", raw_head(cards["fat12-80"], 80 * SECTOR))
        write_seed("volume_probe", "mkfs-fat12-floppy", raw_head(cards["mkfs-fat12-floppy"], 64 * 1024))
        write_seed("volume_probe", "mkfs-exfat", raw_head(cards["mkfs-exfat"], 64 * 1024))

    for name, data in {
        "ascii": b"\x0bPHOTOS",
        "latin": b"\x20D\xc3\xa9mo+1",
        "cjk-and-emoji": b"\x2f\xe5\x86\x99\xe7\x9c\x9f\xf0\x9f\x93\xb7",
        "utf16-pair": b"\x10" + "Ab\U0001F4F7".encode("utf-16-le"),
        "cp437-high": b"\x08" + bytes(range(0x80, 0x100)),
        "invalid": b"\x05\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xff",
    }.items():
        write_seed("text_conversion", name, data)

    # sysfs texts of a high-capacity card with a protected area, and of a standard-capacity one.
    ssr_hc = "00000000" + "00080000" + "0" * 112 + "\n"
    csd_hc = "400e0032" + "5b590000" + "ee7f7f80" + "0a400000" + "\n"
    csd_sc = "002f0032" + "5f5983c8" + "bedbcfff" + "92404000" + "\n"
    write_seed("sd_status", "high-capacity", (ssr_hc + "\0" + csd_hc).encode())
    write_seed("sd_status", "standard-capacity", (ssr_hc + "\0" + csd_sc).encode())
    # All four registers of a class 10, U3, V30, A2 card, with the CID and SCR after the status and CSD.
    ssr_a2 = "80000000" "05000000" "04009000" "0109391e" "00080000" "00020000" "02000000" + "0" * 72 + "\n"
    cid = "035344534c3332478018a3f0c301295d\n"
    scr = "0235848300000000\n"
    write_seed("sd_status", "all-registers", "\0".join([ssr_a2, csd_hc, cid, scr]).encode())


if __name__ == "__main__":
    main()
