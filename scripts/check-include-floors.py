#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fails when a source file includes a header from a floor above its own.

The program's code stands on floors; each may use the ones below it and none above or beside it:

  sdhost (the SD host libraries' interface)
  cardwright/platform  <  cardwright/resources  <  cardwright/device  <  cardwright/engine
                       <  cardwright/format     <  cardwright/cli, cardwright/ui
  desktop_start        <  cardwright/ui, glowdial

Tests, fuzzers, benchmarks and the kernel harness stand above everything and are not checked.
Usage: check-include-floors.py SOURCE_ROOT
"""

import pathlib
import re
import sys

# Each folder with the folders its sources may include from, besides their own.
MAY_USE = {
    "sdhost": set(),
    "desktop_start": set(),
    "cardwright/platform": {"sdhost"},
    "cardwright/resources": {"sdhost", "cardwright/platform"},
    "cardwright/device": {"sdhost", "cardwright/platform", "cardwright/resources"},
    "cardwright/engine": {"sdhost", "cardwright/platform", "cardwright/resources", "cardwright/device"},
    "cardwright/format": {"sdhost", "cardwright/platform", "cardwright/resources", "cardwright/device",
                          "cardwright/engine"},
    "cardwright/cli": {"sdhost", "cardwright/platform", "cardwright/resources", "cardwright/device",
                       "cardwright/engine", "cardwright/format"},
    "cardwright/ui": {"sdhost", "cardwright/platform", "cardwright/resources", "cardwright/device",
                      "cardwright/engine", "cardwright/format", "desktop_start"},
    "glowdial": {"desktop_start"},
}
ABOVE_THE_FLOORS = {"tests", "fuzz", "bench", "kernel"}
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floor_of(relative: pathlib.PurePosixPath):
    """The floor folder a path lies in: the longest MAY_USE key that is a prefix of it."""
    parts = relative.parts
    for length in (2, 1):
        key = "/".join(parts[:length])
        if len(parts) > length and key in MAY_USE:
            return key
    return None


def main() -> int:
    root = pathlib.Path(sys.argv[1]).resolve()
    faults = []
    checked = 0
    sources = sorted(path for folder in MAY_USE for path in (root / folder).rglob("*"))
    for path in sources:
        relative = pathlib.PurePosixPath(path.relative_to(root).as_posix())
        if path.suffix not in SOURCE_SUFFIXES or ABOVE_THE_FLOORS & set(relative.parts):
            continue
        floor = floor_of(relative)
        checked += 1
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = floor_of(pathlib.PurePosixPath(match.group(1)))
            if target is not None and target != floor and target not in MAY_USE[floor]:
                faults.append(f"{relative}:{number}: {floor} includes {match.group(1)}, from {target}")
    for fault in faults:
        print(fault)
    print(f"{checked} files checked, {len(faults)} includes point up or sideways")
    return 1 if faults or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
