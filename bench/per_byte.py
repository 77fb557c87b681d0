#!/usr/bin/env python3
"""Instructions per byte, counted by callgrind (repeatable on a loaded
machine, unlike the wall clock): zemlar on a raw 80x25 pseudo-terminal whose
output is read and dropped, callgrind counting only while the bytes flow.
    per_byte.py ZEMLAR terminal DATA     terminal mode shows DATA, received
                                         on a pty line (DEFAULT setup)
    per_byte.py ZEMLAR session DATA      the same with plain text display No
    per_byte.py ZEMLAR type DATA         slave mode TYPE of DATA to a caller
                                         on a tcp-listen: line
Prints "instructions BYTES COUNT PER-BYTE"; the callgrind output stays in
$PER_BYTE_OUT (default: the temporary folder the run works in, removed).
Example: PER_BYTE_OUT=/tmp/cg bench/per_byte.py build/bin/zemlar terminal
TEXT, then callgrind_annotate /tmp/cg/callgrind.out.*"""
import fcntl
import glob
import os
import pty
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

zemlar, kind, data_path = (os.path.abspath(a) for a in sys.argv[1:4])
kind = sys.argv[2]
here = os.path.dirname(os.path.abspath(__file__))
marker = b"END-OF-PER-BYTE"
work = tempfile.mkdtemp()
out_dir = os.environ.get("PER_BYTE_OUT") or work
cg_out = os.path.join(out_dir, "callgrind.out.%p")
size = os.path.getsize(data_path)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


go = os.path.join(work, "go")
args = ["valgrind", "--tool=callgrind", "--instr-atstart=no", "--callgrind-out-file=" + cg_out,
        zemlar]
if kind in ("terminal", "session"):
    child = "python3 %s/pty_feeder.py --child %s %s %s" % (here, data_path, go,
                                                          marker.decode())
    args += ["--port-b", "exec:" + child]
elif kind == "type":
    shutil.copy(data_path, os.path.join(work, "BIG.TXT"))
    port = free_port()
    args += ["--port-b", "tcp-listen:127.0.0.1:%d" % port]
else:
    sys.exit("per_byte.py: terminal, session or type")

pid, master = pty.fork()
if pid == 0:
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    os.chdir(work)
    os.environ["FEEDER_LINGER"] = "5"
    os.execvp(args[0], args)
seen = b""


def read_until(text, seconds):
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
            sys.exit("per_byte.py: no %r in time" % text)
        if select.select([master], [], [], left)[0]:
            seen += os.read(master, 1 << 20)


def keys(text):
    os.write(master, text)


def drain(seconds):
    end = time.time() + seconds
    while time.time() < end:
        if select.select([master], [], [], 0.05)[0]:
            os.read(master, 1 << 20)


def control(option):
    subprocess.run(["callgrind_control", "-i", option, str(pid)], stdout=subprocess.DEVNULL,
                   check=True)


read_until(b"Help Menu", 120)
drain(1)
if kind == "session":
    # Setup, Display, item 3 (plain text display) No.
    for k in (b"7\r", b"2\r", b"3\r", b"N\r"):
        keys(k)
        drain(1.5)
    keys(b"T\r")
elif kind == "terminal":
    keys(b"1\r")
if kind in ("terminal", "session"):
    read_until(b"f0:", 60)
    drain(2)
    control("on")
    open(go, "w").close()
    read_until(marker, 3600)
    control("off")
    os.write(master, b"\x1dx")
    read_until(b"Help Menu", 120)
else:
    keys(b"6\r")
    drain(2)
    for _ in range(200):
        try:
            sock = socket.create_connection(("127.0.0.1", port))
            break
        except OSError:
            time.sleep(0.05)
    sock.sendall(b"\r")
    got = b""
    while not got.endswith(b"commands.\r\n\r\n>"):
        if select.select([sock], [], [], 0.05)[0]:
            got += sock.recv(65536)
        drain(0)
    control("on")
    sock.sendall(b"type BIG.TXT\r")
    got = b""
    while not got.endswith(b"\r\n>"):
        ready = select.select([sock, master], [], [], 60)[0]
        if sock in ready:
            got += sock.recv(1 << 20)
            got = got[-8:]
        if master in ready:
            os.read(master, 1 << 20)
    control("off")
    sock.sendall(b"done\r")
    drain(1)
keys(b"10\r")
try:
    while os.read(master, 1 << 20):
        pass
except OSError:
    pass
os.waitpid(pid, 0)
total = 0
for path in glob.glob(os.path.join(out_dir, "callgrind.out.*")):
    with open(path) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                total = max(total, int(line.split()[1]))
print("instructions %d %d %.0f" % (size, total, total / size))
shutil.rmtree(work)
