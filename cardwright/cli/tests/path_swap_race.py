# SPDX-License-Identifier: GPL-3.0-or-later
"""Root formats a card image that lies in a folder another user (65534) may write, while that user
swaps the image's path with a file of root's own, as fast as it can (renameat2 with RENAME_EXCHANGE).
Whatever file the run took as its card, it writes that one file and no other: after every run at most
one of the two files changed, and a changed one holds a whole file system; a run that changed a file
ends complete, or says how far it wrote when the path no longer named its card.

    path_swap_race.py CLI WORKDIR [RUNS]

Skips without root (the test needs a second user)."""

import ctypes
import hashlib
import os
import signal
import subprocess
import sys

SECTOR = 512
CARD_BYTES = 16 << 20
NOBODY = 65534
RENAME_EXCHANGE = 2
AT_FDCWD = -100
DECOY_BYTE = b"\xab"
CUT_SHORT = "The file system was written on the Memory Card only up to sector"
LABEL_REFUSED = "its volume label could not be written: the Memory Card was removed."


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def swapper(folder):
    """Runs as the other user until killed: exchanges the two names without a pause."""
    libc = ctypes.CDLL(None, use_errno=True)
    card = os.path.join(folder, "card.img").encode()
    decoy = os.path.join(folder, "other.img").encode()
    os.setgid(NOBODY)
    os.setuid(NOBODY)
    while True:
        libc.renameat2(AT_FDCWD, card, AT_FDCWD, decoy, RENAME_EXCHANGE)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def whole_volume(image, scratch):
    """The volume the image's partition table names passes fsck.fat -n."""
    with open(image, "rb") as f:
        table = f.read(SECTOR)
        start = int.from_bytes(table[454:458], "little")
        count = int.from_bytes(table[458:462], "little")
        f.seek(start * SECTOR)
        volume = f.read(count * SECTOR)
    with open(scratch, "wb") as f:
        f.write(volume)
    check = subprocess.run(["fsck.fat", "-n", scratch], capture_output=True, text=True)
    if check.returncode != 0:
        fail(f"the formatted file does not hold a whole volume:\n{check.stdout}{check.stderr}")


def by_inode(folder):
    """The two files by inode number, whatever name each has now."""
    files = {}
    for name in ("card.img", "other.img"):
        path = os.path.join(folder, name)
        files[os.stat(path).st_ino] = path
    return files


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    cli, work = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    if os.geteuid() != 0:
        print("SKIP: needs root to act as a second user")
        return
    folder = os.path.join(work, "shared")
    os.makedirs(folder, exist_ok=True)
    os.chown(folder, NOBODY, NOBODY)
    os.chmod(folder, 0o755)
    env = dict(os.environ, CARDWRIGHT_DOSDEVICES=os.path.join(work, "map"))
    original = {}
    for name, content in (("card.img", b"\0"), ("other.img", DECOY_BYTE)):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(content * CARD_BYTES)
        os.chmod(path, 0o600)  # root's own file: the other user may rename it, not read or write it
        original[os.stat(path).st_ino] = digest(path)
    card_inode, decoy_inode = list(original)

    formatted = {card_inode: 0, decoy_inode: 0}
    for run in range(runs):
        child = os.fork()
        if child == 0:
            try:
                swapper(folder)
            finally:
                os._exit(0)
        result = subprocess.run([cli, "format", os.path.join(folder, "card.img"), "--yes", "--label", "RACE"],
                                env=env, capture_output=True, text=True)
        os.kill(child, signal.SIGKILL)
        os.waitpid(child, 0)
        files = by_inode(folder)
        changed = [inode for inode, path in files.items() if digest(path) != original[inode]]
        if len(changed) > 1:
            fail(f"run {run} wrote both files (exit {result.returncode}):\n{result.stdout}{result.stderr}")
        for inode in changed:
            formatted[inode] += 1
            # A swap while the run writes makes the path name another file, which the run takes for
            # its card taken out: before the label it stops and says how far it wrote; at the label
            # it writes none, and says so (the boot sector then keeps no label, which fsck notes).
            if result.returncode == 1 and CUT_SHORT in result.stderr:
                continue
            if result.returncode == 3 and LABEL_REFUSED in result.stderr:
                continue
            if result.returncode != 0:
                fail(f"run {run} changed a file and exited {result.returncode}:\n{result.stdout}{result.stderr}")
            whole_volume(files[inode], os.path.join(work, "volume.img"))
        # Back to the start for the next run.
        for inode, path in files.items():
            with open(path, "r+b") as f:
                f.write((DECOY_BYTE if inode == decoy_inode else b"\0") * CARD_BYTES)
    print(f"{runs} runs: the image was formatted {formatted[card_inode]} times, the other file "
          f"{formatted[decoy_inode]} times (when the swap came before the run opened its card); "
          "no run wrote both")


if __name__ == "__main__":
    main()
