#!/usr/bin/env python3
"""bench/autopilot's runs, in turns: one in the tmux pane the benchmark set
up, one on a raw pseudo-terminal, and so on. On the raw pseudo-terminal
zemlar runs in a folder of its own (a copy of the benchmark's, AUTO.$$$
compiled) on an 80x25 pty whose output is read and thrown away as fast as
it comes: nothing draws it. Each run is the AUTO key (Ctrl-] 0) in terminal
mode; it ends when its "BENCH DONE" marker shows (in tmux: on the screen,
after the marker of the run before went away). Prints a line per run and the
medians.
    autopilot_pty.py ZEMLAR TMUX_SOCKET TMUX_SESSION RAW_FOLDER COMMANDS RUNS"""
import os
import pty
import select
import statistics
import struct
import subprocess
import sys
import termios
import fcntl
import time

zemlar, socket, session, folder = sys.argv[1:5]
count, runs = int(sys.argv[5]), int(sys.argv[6])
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
    """Reads and drops the raw pseudo-terminal's output until `text` comes."""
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


def tmux(*args):
    return subprocess.run(["tmux", "-L", socket] + list(args), check=True,
                          capture_output=True).stdout


def pane_shows(text):
    return text in tmux("capture-pane", "-t", session, "-p")


def wait_pane(shown, seconds):
    end = time.time() + seconds
    while pane_shows(marker) != shown:
        if time.time() > end:
            sys.exit("tmux: the marker %s in time" % ("never came" if shown else "did not go"))
        time.sleep(0.01)


def report(where, i, seconds):
    rate = count / seconds
    print("%-4s run %2d: %d commands in %.2f s, %8.0f commands/s" % (where, i, count, seconds, rate),
          flush=True)
    return rate


read_until(b"Help Menu", 10)
time.sleep(0.3)
os.write(master, b"1\r")
read_until(b"f0:", 10)
time.sleep(0.3)
rates = {"tmux": [], "raw": []}
for i in range(1, runs + 1):
    t0 = time.time()
    tmux("send-keys", "-t", session, "C-]", "0")
    # The script's SCR takes the last run's marker away first.
    wait_pane(False, 10)
    wait_pane(True, 600)
    rates["tmux"].append(report("tmux", i, time.time() - t0))
    drop_waiting()
    t0 = time.time()
    os.write(master, b"\x1d0")
    read_until(marker, 600)
    rates["raw"].append(report("raw", i, time.time() - t0))
    time.sleep(0.2)
os.write(master, b"\x1dx")
read_until(b"Help Menu", 20)
os.write(master, b"10\r")
try:
    while os.read(master, 1 << 20):
        pass
except OSError:
    pass
os.waitpid(pid, 0)
in_tmux, raw = statistics.median(rates["tmux"]), statistics.median(rates["raw"])
print("medians: %.0f commands/s in tmux, %.0f on the raw pseudo-terminal; a run in tmux takes "
      "%.2fx the raw time (goal: at most 1.2x)" % (in_tmux, raw, raw / in_tmux))
