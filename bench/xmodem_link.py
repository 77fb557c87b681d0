#!/usr/bin/env python3
"""The pseudo-terminal link of bench/xmodem: runs each end's command on a
pseudo-terminal of its own and relays bytes between the two, optionally paced
at a bit rate (10 bits a byte, each direction on its own). An end given as
"-" is this script's standard input and output (a pseudo-terminal that a
terminal program, zemlar, gave us). Exits when both commands have ended, or
when the one command has ended if the other end is "-". With --start-on
the commands start once that file exists (so that a receiver's first
request meets a sender that is already listening). With --socket the
commands run on a socket pair instead: lrzsz's rx empties a terminal's
input after each ACK, and a block the link had already passed on is lost
with it (a stall of seconds); a socket pair has nothing to empty.
    xmodem_link.py [--bps N] [--start-on FILE] [--socket] END END"""
import os
import pty
import select
import socket
import sys
import time
import tty

kept = []  # the link's ends of the socket pairs


def spawn(command, on_socket):
    if on_socket:
        ours, theirs = socket.socketpair()
        pid = os.fork()
        if pid == 0:
            os.dup2(theirs.fileno(), 0)
            os.dup2(theirs.fileno(), 1)
            os.execvp("/bin/sh", ["/bin/sh", "-c", command])
        theirs.close()
        kept.append(ours)
        return pid, ours.fileno()
    pid, master = pty.fork()
    if pid == 0:
        tty.setraw(0)
        os.execvp("/bin/sh", ["/bin/sh", "-c", command])
    return pid, master


def main():
    args = sys.argv[1:]
    bps = 0
    if args[0] == "--bps":
        bps = int(args[1])
        args = args[2:]
    if args[0] == "--start-on":
        while not os.path.exists(args[1]):
            time.sleep(0.005)
        args = args[2:]
    on_socket = args[0] == "--socket"
    if on_socket:
        args = args[1:]
    ends = []  # (read fd, write fd, pid or None)
    for end in args:
        if end == "-":
            tty.setraw(0)
            ends.append((0, 1, None))
        else:
            pid, master = spawn(end, on_socket)
            ends.append((master, master, pid))
    byte_time = 10.0 / bps if bps else 0.0
    pending = [bytearray(), bytearray()]  # bytes on their way to end i
    free_at = [0.0, 0.0]  # when the wire towards end i is free again
    alive = [e[2] is not None for e in ends]
    open_read = [True, True]
    while any(alive):
        now = time.monotonic()
        timeout = 0.5
        for i in (0, 1):
            if pending[i] and free_at[i] > now:
                timeout = min(timeout, free_at[i] - now)
        readers = [ends[i][0] for i in (0, 1) if open_read[i] and len(pending[1 - i]) < 65536]
        writers = [ends[i][1] for i in (0, 1) if pending[i] and free_at[i] <= now]
        r, w, _ = select.select(readers, writers, [], max(timeout, 0))
        for i in (0, 1):
            if ends[i][0] in r:
                try:
                    data = os.read(ends[i][0], 65536)
                except OSError:
                    data = b""
                if not data:
                    open_read[i] = False
                else:
                    pending[1 - i] += data
            if ends[i][1] in w and pending[i]:
                now = time.monotonic()
                # Paced: one byte per byte time, never a burst to catch up.
                count = 1 if byte_time else len(pending[i])
                try:
                    n = os.write(ends[i][1], pending[i][:count])
                except OSError:
                    n = len(pending[i])
                del pending[i][:n]
                if byte_time:
                    free_at[i] = max(free_at[i], now - byte_time) + byte_time * n
        for i in (0, 1):
            if alive[i] and ends[i][2] is not None:
                done, _ = os.waitpid(ends[i][2], os.WNOHANG)
                if done:
                    alive[i] = False
        if not open_read[0] and not open_read[1]:
            break
    for i in (0, 1):
        if alive[i] and ends[i][2] is not None:
            os.waitpid(ends[i][2], 0)


main()
