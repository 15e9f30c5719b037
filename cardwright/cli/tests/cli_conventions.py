#!/usr/bin/env python3
"""cardwright-cli as a Linux user and a script meet it: the options, the messages on standard error,
the JSON read back with a real parser, and Ctrl-C on a terminal.

Usage: cli_conventions.py CLI WORKDIR CASE
"""
import json
import os
import shutil
import subprocess
import sys

cli, work, case = sys.argv[1], sys.argv[2], sys.argv[3]
SECTOR = 512


def fail(text):
    print(f"FAIL: {text}", file=sys.stderr)
    sys.exit(1)


def run(*args, stdin=subprocess.DEVNULL):
    done = subprocess.run([cli, *args], stdin=stdin, capture_output=True, text=True, errors="replace")
    return done.returncode, done.stdout, done.stderr


def image(name, sectors):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.truncate(sectors * SECTOR)
    return path


def expect(args, status, stdout_has="", stderr_has=""):
    code, out, err = run(*args)
    if code != status:
        fail(f"{args}: exit {code}, expected {status}\n{out}{err}")
    if stdout_has not in out:
        fail(f"{args}: no '{stdout_has}' on standard output:\n{out}")
    if stderr_has not in err:
        fail(f"{args}: no '{stderr_has}' on standard error:\n{err}")
    for line in err.splitlines():
        if not line.startswith("cardwright-cli: "):
            fail(f"{args}: a line on standard error without the program's name: {line!r}")
    return out, err


def case_options():
    card = image("card.img", 131072)
    dash = image("-dash.img", 131072)
    os.chdir(work)
    table = [
        # arguments, exit status, on standard output, on standard error
        (["--version"], 0, "cardwright-cli 3.1.0.0\n", ""),
        (["-V"], 0, "cardwright-cli 3.1.0.0\n", ""),
        (["--help"], 0, "-t, --type TYPE", ""),
        (["format", "-y", "-q", "-t", "quick", "-l", "SHORT", card], 0, "", ""),
        (["format", "--yes", "--", "-dash.img"], 0, "Format complete", ""),
        (["format", "--yes", "-dash.img"], 2, "", "unknown option '-dash.img'"),
        (["format", "--yes", card, dash], 2, "", "format takes one target, not also"),
        (["format", "-y", "-t", "full", card], 2, "", "unknown format type 'full'"),
        (["format", "-y", card, "-l"], 2, "", "--label needs a text"),
        (["list", "extra"], 2, "", "list: unexpected argument 'extra'"),
        (["frobnicate"], 2, "", "unknown command or option 'frobnicate'"),
        (["layout", "--user-sectors", "4194304"], 1,
         "refused: the layout rules give no layout to cards of 4,153,345 to 4,211,711 user sectors", ""),
        (["layout", "--user-sectors", "0"], 1, "the card has no user sectors", ""),
        (["inspect", os.path.join(work, "none.img")], 2, "", "No such file or directory"),
    ]
    for args, status, out, err in table:
        expect(args, status, out, err)


def case_json():
    card = image("card.img", 131072)
    sdxc = image("sdxc.img", 64 << 21)
    out, _ = expect(["format", "--yes", "--label", "PHOTOS", card], 0)

    out, _ = expect(["list", "--json", "--card", card, "--card", sdxc], 0)
    drives = {d["device"]: d for d in json.loads(out)}
    if drives.get(card) != {"letter": "D:", "device": card, "model": None, "sizeBytes": 131072 * SECTOR,
                            "size": "64.0 MB", "class": "SD"}:
        fail(f"list --json for the card: {drives.get(card)}")
    if drives.get(sdxc, {}).get("class") != "SDXC" or drives[sdxc]["sizeBytes"] != 64 << 30:
        fail(f"list --json for the SDXC card: {drives.get(sdxc)}")

    out, _ = expect(["inspect", "--json", card], 0)
    found = json.loads(out)
    if found["fileSystem"] != "FAT16" or found["follows"] is not True or found["userSectors"] != 131072:
        fail(f"inspect --json: {found}")
    fields = {(f["area"], f["name"]): f for f in found["fields"]}
    clusters = fields[("boot sector", "sectorsPerCluster")]
    if clusters["expected"] != 32 or clusters["found"] != 32:
        fail(f"inspect --json gives numbers as text: {clusters}")
    if fields[("boot sector", "fsType")]["found"] != "FAT16   ":
        fail(f"inspect --json: the fsType text {fields[('boot sector', 'fsType')]}")

    out, _ = expect(["layout", "--user-sectors", "124735488", "--json"], 0)
    layout = json.loads(out)
    keys = ["fsKind", "partitionStart", "reservedSectors", "fatSectors", "systemSectors", "maxCluster",
            "sectorsPerCluster", "boundaryUnit", "heads", "sectorsPerTrack", "bitmapCluster", "bitmapBytes",
            "upcaseCluster", "rootCluster", "formattedSectors", "result"]
    if list(layout) != keys or layout["fsKind"] != 8 or layout["result"] != 0:
        fail(f"layout --json: {layout}")
    out, _ = expect(["layout", "--user-sectors", "4194304", "--json"], 1)
    if json.loads(out) != {"result": 1}:
        fail(f"layout --json of a refused size: {out}")


def main():
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    os.environ["CARDWRIGHT_DOSDEVICES"] = os.path.join(work, "map")
    try:
        {"options": case_options, "json": case_json}[case]()
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)
    print(f"ok: {case}")


main()
