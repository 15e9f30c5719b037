#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""cardwright-cli as a Linux user and a script meet it: the options, the messages on standard error,
the JSON read back with a real parser, and Ctrl-C on a terminal.

Usage: cli_conventions.py CLI WORKDIR CASE
"""
import json
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import time

cli, work, case = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
here = os.path.dirname(os.path.abspath(__file__))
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
        (["format", "--yes", card, card], 2, "", "is the same card as"),
        (["format", "-y", "-t", "full", card], 2, "", "unknown format type 'full'"),
        (["format", "-y", card, "-l"], 2, "", "--label needs a text"),
        (["--help"], 0, "cardwright-cli check [--json] [--flush SIZE] [--destructive] [-y]", ""),
        (["check", "-y", card, card], 2, "", "is the same card as"),
        (["check", "-y", "--flush", "16M", card], 2, "", "--flush takes a size of 32M or more"),
        (["check", "-y", card, "--flush"], 2, "", "--flush needs a size of 32M or more"),
        (["check", "--", "-dash.img"], 2, "", "pass --yes to check"),
        (["--help"], 0, "cardwright-cli speed [--class C]... [--json] [-y]", ""),
        (["speed", "-y", "--class", "U2", card], 2, "", "unknown class 'U2'"),
        (["speed", "-y", card], 2, "", "not an image file"),
        (["list", "extra"], 2, "", "list: unexpected argument 'extra'"),
        (["frobnicate"], 2, "", "unknown command or option 'frobnicate'"),
        # Options before the command count for it, or are refused; none is dropped.
        (["--json", "list", "--card", card], 0, '"device": ', ""),
        (["-z", "format", "-yq", card], 2, "", "format: unknown option '-z'"),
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
                            "size": "64.0 MB", "class": "SD", "registers": None}:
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

    # The check keeps what the card holds and puts it back; its journal goes to the state folder.
    os.environ["XDG_STATE_HOME"] = os.path.join(work, "state")
    before = open(card, "rb").read()
    out, _ = expect(["check", "-y", "--json", card], 0)
    verdict = json.loads(out)
    keys = ["verdict", "cardSectors", "usableSectors", "usableBytes", "usableExact", "moduloSectors",
            "firstBadSector", "sectorsRead", "unreadable", "failedWrites", "fitSectors", "fitCommand",
            "flushSectors", "stampWrites", "sequentialSectors", "stampReads", "savedSectors", "retriedWrites",
            "restore"]
    if list(verdict) != keys or verdict["verdict"] != "genuine" or verdict["firstBadSector"] is not None:
        fail(f"check --json: {verdict}")
    if verdict["usableBytes"] != verdict["usableSectors"] * SECTOR or verdict["sectorsRead"]["good"] == 0:
        fail(f"check --json figures: {verdict}")
    if verdict["restore"] != {"verified": True, "sectors": verdict["savedSectors"], "notRestored": [],
                              "journal": None} or open(card, "rb").read() != before:
        fail(f"check --json did not put the card back: {verdict['restore']}")
    if os.listdir(os.path.join(work, "state", "cardwright")):
        fail("check left a journal behind")
    # Also when the check cannot start, standard output holds one object.
    out, _ = expect(["check", "-y", "--json", os.path.join(work, "none.img")], 2)
    if set(json.loads(out)) != {"verdict", "error"} or json.loads(out)["verdict"] is not None:
        fail(f"check --json without a card: {out}")
    # The destructive check writes over the card and keeps nothing.
    out, _ = expect(["check", "-y", "--json", "--destructive", card], 0)
    if json.loads(out)["restore"] is not None or open(card, "rb").read() == before:
        fail(f"check --json --destructive: {out}")


class HeldCard:
    """A card image of `sectors` served by held_card_fs.py, whose writes stop at `hold_sector` until
    release(): a run on it has the card in hand and cannot get past that sector meanwhile. Skips the
    case where FUSE cannot be used."""

    def __init__(self, sectors, hold_sector):
        python = "/usr/bin/python3"
        if not os.path.exists("/dev/fuse"):
            skip("no /dev/fuse")
        if subprocess.run([python, "-c", "import fusepy"], capture_output=True).returncode != 0:
            skip("Python's fusepy is not installed")
        self.backing = image("card.img", sectors)
        self.mount = os.path.join(work, "held")
        self.control = os.path.join(work, "control")
        os.makedirs(self.mount)
        os.makedirs(self.control)
        self.log = open(os.path.join(work, "held-fs.log"), "w+")
        self.fs = subprocess.Popen([python, os.path.join(here, "held_card_fs.py"), self.mount, self.backing,
                                    str(hold_sector), self.control], stderr=self.log)
        self.path = os.path.join(self.mount, "card.img")
        while not os.path.exists(self.path):
            if self.fs.poll() is not None:
                self.log.seek(0)
                complaint = self.log.read()
                # libfuse says why it could not mount (no fuse module, no right to mount): not a fault of ours.
                if re.search(r"^fuse: ", complaint, re.M):
                    skip("FUSE cannot mount here")
                fail(f"the held card's file system did not start: {complaint}")
            time.sleep(0.01)

    def held(self):
        return os.path.exists(os.path.join(self.control, "held"))

    def release(self):
        open(os.path.join(self.control, "release"), "w").close()

    def close(self):
        self.release()
        if subprocess.run(["umount", self.mount], capture_output=True).returncode != 0:
            subprocess.run(["umount", "-l", self.mount], capture_output=True)
        self.fs.terminate()
        self.fs.wait()


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(0)


def on_terminal(args, answers=b"", interrupt_when=None, once_interrupted=None, limit=120):
    """Runs the CLI on a pseudo-terminal, typing `answers`. With `interrupt_when` (a test of what the
    terminal showed so far), types Ctrl-C once it holds, and calls `once_interrupted` when the
    terminal has echoed it: the terminal sends the signal before it echoes. Returns the exit status
    and everything the terminal showed."""
    pid, master = pty.fork()
    if pid == 0:
        os.execv(cli, [cli, *args])
    os.write(master, answers)
    shown = b""
    typed_at = None
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.01)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        if interrupt_when and typed_at is None and interrupt_when(shown):
            typed_at = len(shown)
            os.write(master, b"\x03")
        if once_interrupted and typed_at is not None and b"^C" in shown[typed_at:]:
            once_interrupted()
            once_interrupted = None
    else:
        os.kill(pid, 9)
        fail(f"{args} did not end within {limit} s")
    _, status = os.waitpid(pid, 0)
    os.close(master)
    return os.waitstatus_to_exitcode(status), shown.decode(errors="replace")


def case_format_output():
    card = image("card.img", 131072)
    # A quick format in a pipe: the lines at each quarter, not one per percent.
    code, out, err = run("format", "--yes", card)
    lines = out.splitlines()
    if code != 0 or "Format 100%" not in out or len(lines) > 20:
        fail(f"a quick format in a pipe printed {len(lines)} lines (exit {code}):\n{out}{err}")
    # -q: nothing at all on success.
    code, out, err = run("format", "-yq", card)
    if code != 0 or out or err:
        fail(f"format -q printed output (exit {code}): {out!r} {err!r}")
    # The question names the card: its path and its size.
    code, shown = on_terminal(["format", card], answers=b"n\n")
    if code != 1 or f"Card in D: {card}, 67,108,864 bytes" not in shown:
        fail(f"the question does not name the card (exit {code}):\n{shown}")

    out, _ = expect(["format", "--yes", "--json", "--label", "JSON", card], 0)
    outcome = json.loads(out)
    expected = {"formatted": True, "interrupted": False, "device": card, "fileSystem": "FAT16",
                "clusterBytes": 16384, "notes": []}
    if {k: outcome.get(k) for k in expected} != expected or outcome["result"] not in (0, 3):
        fail(f"format --json: {outcome}")
    if outcome["totalBytes"] != outcome["totalSectors"] * SECTOR or "Format complete" not in outcome["message"]:
        fail(f"format --json report fields: {outcome}")

    # A size the rules refuse: nothing written, and the reason on standard error.
    refused = image("refused.img", 4194304)
    out, err = expect(["format", "--yes", "--json", refused], 1,
                      stderr_has="Could not format the Memory Card. (the layout rules give no layout to cards of "
                                 "4,153,345 to 4,211,711 user sectors")
    outcome = json.loads(out)
    if outcome["formatted"] or outcome["fileSystem"] is not None:
        fail(f"format --json of a refused size: {outcome}")


def case_system_reason():
    card = image("card.img", 131072)
    if subprocess.run(["chattr", "+i", card], capture_output=True).returncode != 0:
        print("SKIP: this file system keeps no immutable flag")
        return
    try:
        expect(["format", "--yes", card], 1, stderr_has=f"switch. ({card}: Operation not permitted)")
    finally:
        subprocess.run(["chattr", "-i", card])


def case_ctrl_c():
    # The card's writes stop half-way through the overwrite until Ctrl-C has been typed, so the run is
    # in the overwrite when it comes, however fast or slow the machine is.
    sectors = 131072
    card = HeldCard(sectors, sectors // 2)
    try:
        code, shown = on_terminal(["format", "--yes", "--type", "overwrite", card.path],
                                  interrupt_when=lambda _: card.held(), once_interrupted=card.release)
    finally:
        card.close()
    if code != 130:
        fail(f"exit {code} after Ctrl-C, expected 130:\n{shown}")
    # What the card holds, from what the run wrote: the overwrite, and how far it got.
    state = re.findall(r"cardwright-cli: stopped by Ctrl-C: OverWrite ERASE overwrote the Memory Card up to sector "
                       r"([\d,]+); it holds no usable file system", shown)
    if len(state) != 1 or "cardwright-cli: Please format it again." not in shown:
        fail(f"no message that says what the card holds:\n{shown}")
    if not 0 < int(state[0].replace(",", "")) < sectors - 1:
        fail(f"the message names sector {state[0]} of a card of {sectors}:\n{shown}")
    if "Format complete" in shown:
        fail(f"the run went on to format after Ctrl-C:\n{shown}")
    with open(card.backing, "rb") as f:
        f.seek((sectors - 1) * SECTOR)
        if f.read(SECTOR) != bytes(SECTOR):
            fail("the overwrite reached the card's end despite Ctrl-C")


def main():
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    os.environ["CARDWRIGHT_DOSDEVICES"] = os.path.join(work, "map")
    try:
        {"options": case_options, "json": case_json, "format-output": case_format_output,
         "system-reason": case_system_reason, "ctrl-c": case_ctrl_c}[case]()
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)
    print(f"ok: {case}")


main()
