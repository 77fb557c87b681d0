#!/usr/bin/env python3
"""bench/autopilot's runs on a raw pseudo-terminal: zemlar in a folder of its
own (a copy of the benchmark's, AUTO.$$$ compiled) on an 80x25 pty whose
output is read and thrown away as fast as it comes: nothing draws it. It
takes one word a line on its standard input: "run" runs the script once (the
AUTO key, Ctrl-] 0, in terminal mode, until its "BENCH DONE" marker comes
out) and prints the run's commands per second and zemlar's CPU time per
command in microseconds; "quit" quits zemlar. So the
benchmark can take its runs in tmux and here in turns.
    autopilot_pty.py ZEMLAR FOLDER COMMANDS"""
import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time

zemlar, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
marker = b"BENCH DONE"

pid, master = pty.fork()
if pid == 0:
    os.chdir(folder)
    os.execv(zemlar, [zemlar, "--port-b", "none"])
fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

# The output since the last look, no more than it takes to find a text that
# a read split.
seen = b""


def read_until(text, seconds):
    """Reads and drops the output until `text` comes."""
    global seen
    end = time.time() + seconds
    while True:
        at = seen.find(text)
        if at >= 0:
            seen = seen[at + len(text):]
            return
        seen = seen[-(len(text) - 1):]
        left = end - time.time()
        if left <= 0:
            sys.exit("raw pty: no %r in time" % text)
        ready, _, _ = select.select([master], [], [], left)
        if ready:
            seen += os.read(master, 1 << 20)


def drop_waiting():
    global seen
    while select.select([master], [], [], 0)[0]:
        os.read(master, 1 << 20)
    seen = b""


read_until(b"Help Menu", 10)
time.sleep(0.3)
os.write(master, b"1\r")
read_until(b"f0:", 10)
time.sleep(0.3)


def cpu_seconds():
    """zemlar's user and system time so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


for word in sys.stdin:
    if word.strip() != "run":
        break
    drop_waiting()
    c0 = cpu_seconds()
    t0 = time.time()
    os.write(master, b"\x1d0")
    read_until(marker, 600)
    t1 = time.time()
    print("%.0f %.2f" % (count / (t1 - t0), (cpu_seconds() - c0) * 1e6 / count), flush=True)
os.write(master, b"\x1dx")
read_until(b"Help Menu", 20)
os.write(master, b"10\r")
try:
    while os.read(master, 1 << 20):
        pass
except OSError:
    pass
os.waitpid(pid, 0)
