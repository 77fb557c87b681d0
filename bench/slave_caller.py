#!/usr/bin/env python3
"""The caller of bench/slave, as the program on zemlar's pseudo-terminal line:
waits for a trigger file, asks slave mode for TYPE of a file and reads until
the next prompt, then writes the bytes it received and the seconds they took.
    slave_caller.py NAME TRIGGER RESULT
    slave_caller.py --cat FILE RESULT
        the same line's yardstick: cat of the file on a pseudo-terminal of
        its own, read as fast as it comes.
    slave_caller.py --tcp PORT NAME RESULT
        calls slave mode on a listening line at 127.0.0.1:PORT, asks for
        TYPE of NAME once the prompt is there and reads until the next one.
    slave_caller.py --tcp-cat PORT RESULT
        its yardstick: reads what the server at 127.0.0.1:PORT (socat
        running cat) sends until it closes."""
import os
import pty
import socket
import sys
import time
import tty

PROMPT = b"\r\n>"


def read_until(fd, end, started):
    got = bytearray()
    while not got.endswith(end):
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        got += chunk
    return got, time.monotonic() - started


def call(port):
    # The listening line may still be getting ready.
    for _ in range(200):
        try:
            return socket.create_connection(("127.0.0.1", int(port)))
        except OSError:
            time.sleep(0.05)
    sys.exit("slave_caller.py: nobody answers on port " + port)


def read_socket_until(sock, end, started):
    got = bytearray()
    while end is None or not got.endswith(end):
        chunk = sock.recv(65536)
        if not chunk:
            break
        got += chunk
    return got, time.monotonic() - started


if sys.argv[1] == "--tcp":
    port, name, result = sys.argv[2:5]
    sock = call(port)
    sock.sendall(b"\r")
    read_socket_until(sock, b"commands.\r\n" + PROMPT, time.monotonic())
    started = time.monotonic()
    sock.sendall(b"type " + name.encode() + b"\r")
    got, took = read_socket_until(sock, PROMPT, started)
    with open(result, "w") as f:
        f.write("%d %.6f\n" % (len(got), took))
    sock.sendall(b"done\r")
    time.sleep(0.5)
    sys.exit(0)
if sys.argv[1] == "--tcp-cat":
    port, result = sys.argv[2:4]
    sock = call(port)
    started = time.monotonic()
    got, took = read_socket_until(sock, None, started)
    with open(result, "w") as f:
        f.write("%d %.6f\n" % (len(got), took))
    sys.exit(0)
if sys.argv[1] == "--cat":
    path, result = sys.argv[2:4]
    pid, fd = pty.fork()
    if pid == 0:
        tty.setraw(0)
        os.execvp("sh", ["sh", "-c", "sleep 0.5; exec cat " + path])
    tty.setraw(fd)
    got = bytearray()
    started = None
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        if started is None:
            started = time.monotonic()
        got += chunk
    took = time.monotonic() - started
    os.waitpid(pid, 0)
else:
    name, trigger, result = sys.argv[1:4]
    tty.setraw(0)
    # Raw, so nothing zemlar sends comes back as typing: the bench may go on.
    open(trigger + ".ready", "w").close()
    while not os.path.exists(trigger):
        time.sleep(0.01)
    # An empty line of our own, and its answer: the prompts before it are read.
    os.write(1, b"\r")
    read_until(0, b"commands.\r\n" + PROMPT, time.monotonic())
    started = time.monotonic()
    os.write(1, b"type " + name.encode() + b"\r")
    got, took = read_until(0, PROMPT, started)
with open(result, "w") as f:
    f.write("%d %.6f\n" % (len(got), took))
if sys.argv[1] != "--cat":
    os.write(1, b"done\r")
    time.sleep(30)
