#!/usr/bin/env python3
"""A full-screen session in H19 codes for bench/terminal: top, then vim
editing a file (pages, a split window, a search, an insert, undo), run on a
pseudo-terminal of 80x24 with TERM=h19, everything they drew recorded and
repeated until the output file holds at least MIB mebibytes.
    h19_session.py OUTPUT MIB
The recording is made afresh each time (top shows this machine); every
program of one bench run gets the same bytes."""
import os
import pty
import random
import select
import struct
import sys
import tempfile
import termios
import time
import fcntl

out_path, mib = sys.argv[1], float(sys.argv[2])

# A file for vim to page through, with long and short lines and tabs.
random.seed(11)
words = "int char return while for if else static const struct void size_t".split()
folder = tempfile.mkdtemp()
edit = os.path.join(folder, "edit.c")
with open(edit, "w") as f:
    for i in range(600):
        depth = random.randint(0, 4)
        line = "\t" * depth + " ".join(random.choice(words) for _ in range(random.randint(1, 14)))
        f.write(line + (";" if i % 3 else " {") + "\n")

# Keys for vim, each group sent after a pause so that the screen settles.
keys = [b"\x06"] * 6 + [b"\x02"] * 3 + [b":split\r", b"\x17w", b"G", b"gg",
        b"/return\r", b"n", b"n", b"Onew line of text\x1b", b"u", b"\x17w",
        b"50%", b"\x06", b"\x06", b":only\r", b"\x02", b":q!\r"]

pid, fd = pty.fork()
if pid == 0:
    os.environ["TERM"] = "h19"
    os.environ["LINES"] = "24"
    os.environ["COLUMNS"] = "80"
    os.execvp("sh", ["sh", "-c",
                     "top -d 0.2 -n 12; exec vim -N -u NONE -i NONE -n " + edit])
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))

recorded = bytearray()


def read_for(seconds):
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return True
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return False
        if not chunk:
            return False
        recorded.extend(chunk)


read_for(3.5)  # top's twelve screens
for k in keys:
    os.write(fd, k)
    if not read_for(0.25):
        break
read_for(1.0)
try:
    os.kill(pid, 9)
except ProcessLookupError:
    pass
os.waitpid(pid, 0)
os.remove(edit)
os.rmdir(folder)

if len(recorded) < 4096:
    sys.exit("h19_session.py: the session drew only %d bytes (are top and vim installed?)"
             % len(recorded))
with open(out_path, "wb") as f:
    size = 0
    while size < mib * 1024 * 1024:
        f.write(recorded)
        size += len(recorded)
print(len(recorded))
