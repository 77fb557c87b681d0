#!/usr/bin/env python3
"""The remote end of a pseudo-terminal line for the benchmarks: waits until a
trigger file appears, then writes a file and an end marker as fast as the
reader takes them.
    pty_feeder.py DATA TRIGGER MARKER
        makes a pseudo-terminal, prints its slave's path (the device a
        terminal program opens) and writes to the master side.
    pty_feeder.py --child DATA TRIGGER MARKER
        runs as the program on a terminal program's own pseudo-terminal
        (zemlar's exec: line) and writes to its standard output, with the
        terminal doing XON/XOFF as a shell's does, so that the reader's XOFF
        really holds it back.
    FEEDER_LINGER  seconds the line stays open after the marker (default 30)"""
import os
import pty
import sys
import termios
import time
import tty

child = sys.argv[1] == "--child"
data_path, trigger, marker = sys.argv[2:5] if child else sys.argv[1:4]
if child:
    out = 1
    tty.setraw(out)
    attrs = termios.tcgetattr(out)
    attrs[0] |= termios.IXON
    termios.tcsetattr(out, termios.TCSANOW, attrs)
else:
    out, slave = pty.openpty()
    tty.setraw(slave)
    print(os.ttyname(slave), flush=True)
while not os.path.exists(trigger):
    time.sleep(0.01)
with open(data_path, "rb") as f:
    data = f.read() + marker.encode()
view = memoryview(data)
while view:
    n = os.write(out, view[:65536])
    view = view[n:]
# Keep the line open while the reader drains it.
time.sleep(float(os.environ.get("FEEDER_LINGER", "30")))
