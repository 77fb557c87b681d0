#!/usr/bin/env python3
"""Writes the seed corpora (fuzz/corpus/TARGET/) and the dictionaries
(fuzz/TARGET.dict) from the tests' fixtures, the examples and the command
table. Needs build-fuzz/ built (./dev fuzz builds it): zemcomp compiles the
scripts for the interpreter's seeds, and two targets run a session once to
leave the ZEMLAR.SAV and ZEMLAR.CNF they seed with.

Run it from the top of the checkout after a change of a format or a fixture;
the corpora it writes replace the seeds of the same name and keep the rest.
"""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FUZZ = os.path.join(TOP, "fuzz")
BIN = os.path.join(TOP, "build-fuzz", "fuzz")
ZEMCOMP = os.path.join(TOP, "build-fuzz", "bin", "zemcomp")

ESC = b"\x1b"


def put_seed(target, data, name=None):
    folder = os.path.join(FUZZ, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    name = name or "seed-" + hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def put_dict(target, words):
    with open(os.path.join(FUZZ, target + ".dict"), "w") as f:
        f.write("# Keywords of the %s target's input (fuzz/make_seeds.py writes this).\n" % target)
        for w in words:
            text = "".join(chr(b) if 32 <= b < 127 and b not in (34, 92) else "\\x%02X" % b
                           for b in w)
            f.write('"%s"\n' % text)


# ---- The peer script: records of [wait][length][bytes] (bit 7 of wait: keys) ----

def line(data, wait=1):
    out = b""
    for i in range(0, max(len(data), 1), 255):
        piece = data[i:i + 255]
        out += bytes([wait & 0x7F, len(piece)]) + piece
    return out


def keys(data, wait=20):
    out = b""
    for i in range(0, max(len(data), 1), 255):
        piece = data[i:i + 255]
        out += bytes([0x80 | (wait & 0x7F), len(piece)]) + piece
    return out


def file_and_script(file_bytes, script=b""):
    return struct.pack("<H", len(file_bytes)) + file_bytes + script


# ---- Block transfer frames ----

def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def block(number, data, crc):
    body = data[:128].ljust(128, b"\x1a")
    frame = bytes([1, number & 0xFF, ~number & 0xFF]) + body
    if crc:
        return frame + struct.pack(">H", crc16(body))
    return frame + bytes([sum(body) & 0xFF])


def command_keys():
    with open(os.path.join(TOP, "shared", "command_table.cpp")) as f:
        return sorted(set(re.findall(r'def\("([A-Z]{3})"', f.read())))


def test_scripts():
    """Scripts of the autopilot tests whose lines are plain literals."""
    scripts = []
    folder = os.path.join(TOP, "tests", "zemlar2")
    for name in sorted(os.listdir(folder)):
        if not name.startswith("autopilot_") or not name.endswith("_test.cpp"):
            continue
        with open(os.path.join(folder, name)) as f:
            text = f.read()
        for m in re.finditer(r"write_script\(drive,\s*\{(.*?)\}\s*[,)]", text, re.S):
            body = re.sub(r"//[^\n]*", "", m.group(1))
            parts = [p.strip() for p in re.split(r',\s*(?=")', body.strip()) if p.strip()]
            lines = []
            for p in parts:
                if not re.fullmatch(r'"(?:[^"\\]|\\.)*"', p):
                    lines = None
                    break
                lines.append(bytes(p[1:-1], "utf-8").decode("unicode_escape").encode("latin-1"))
            if lines:
                scripts.append(b"\r\n".join(lines) + b"\r\n")
    return scripts


def example_scripts():
    folder = os.path.join(TOP, "examples")
    return [open(os.path.join(folder, n), "rb").read()
            for n in sorted(os.listdir(folder)) if n.endswith(".AP")]


def compile_script(source):
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "S.AP"), "wb") as f:
            f.write(source)
        subprocess.run([ZEMCOMP, "S"], cwd=d, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        path = os.path.join(d, "AUTO.$$$")
        return open(path, "rb").read() if os.path.exists(path) else None


def compile_with_map(source):
    """The execution file and its source map, or None."""
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "S.AP"), "wb") as f:
            f.write(source)
        subprocess.run([ZEMCOMP, "S", "--map"], cwd=d, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        exe, map_ = (os.path.join(d, n) for n in ("AUTO.$$$", "AUTO.MAP"))
        if not (os.path.exists(exe) and os.path.exists(map_)):
            return None
        return open(exe, "rb").read(), open(map_, "rb").read()


def source_map_seeds(scripts):
    """Source map: a compiled file, then its map (whole, cut, or of other commands)."""
    for s in scripts:
        both = compile_with_map(s)
        if not both:
            continue
        exe, map_ = both
        put_seed("source_map", file_and_script(exe, map_))
        put_seed("source_map", file_and_script(exe, map_[:len(map_) // 2]))
        put_seed("source_map", file_and_script(exe[:-3], map_))
    put_dict("source_map", [b"ZMAP", b"\x01\x00", b"\xff\xff", b"\x00\x00"])


def leave_files(target, data, wanted):
    """Runs a target on one input with ZEMLAR_FUZZ_KEEP_FILES; the file left."""
    with tempfile.TemporaryDirectory() as d:
        seed = os.path.join(d, "input")
        keep = os.path.join(d, "kept")
        os.mkdir(keep)
        with open(seed, "wb") as f:
            f.write(data)
        env = dict(os.environ, ZEMLAR_FUZZ_KEEP_FILES=keep)
        subprocess.run([os.path.join(BIN, "fuzz_" + target), seed], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        path = os.path.join(keep, wanted)
        return open(path, "rb").read() if os.path.exists(path) else None


def main():
    scripts = example_scripts() + test_scripts()
    keys_table = command_keys()

    # Compiler: a piece size, then the script.
    for i, s in enumerate(scripts):
        put_seed("compiler", bytes([(i * 37) & 0xFF]) + s)
    put_seed("compiler", b"\x00LABEL(1)\r\nBRA(1)\r\n\x1a")
    put_seed("compiler", b"\x10" + b"PRO(\"" + b"x" * 120 + b"\")\r\n")
    put_dict("compiler", [k.encode() + b"(" for k in keys_table] +
             [b"IF ", b"IFN ", b"LABEL(", b"C(", b"F(", b"P(", b"YES", b"NO", b"\r\n",
              b"/C(", b"/P(", b"/N", b"/R", b"/T", b"//", b"\\", b"\x1a", b";"])

    # Interpreter: the compiled file, then a remote that answers.
    answers = line(b"login: ") + line(b"Password: ") + line(b"ok> ") + line(b"ok> \r\n")
    for s in scripts:
        exe = compile_script(s)
        if exe:
            put_seed("interpreter", file_and_script(exe, answers + keys(b"Joe\r")))
    put_dict("interpreter", [b"\x1b", b"\r", b"\x01", b"\x04", b"\x06", b"\x15", b"C",
                             b"\xff\xff", b"\x00\x00"])

    source_map_seeds(scripts)

    # Session image: one a Submit left, then keys on the main menu.
    submit = keys(b"4\r1\rcap.txt\rQ\r", 30) + keys(b"8\r", 30) + keys(b"echo hi\r", 30)
    image = leave_files("session_image", file_and_script(b"", submit), "ZEMLAR.SAV")
    if image:
        for script in (b"", keys(b"1\r", 30) + keys(b"\x1b~", 50), keys(b"3\r1\rsend.txt\rQ\r"),
                       keys(b"7\r", 30) + keys(b"Q\r", 30)):
            put_seed("session_image", file_and_script(image, script))
        # A byte past the image: the restart after an autopilot's hand-over.
        put_seed("session_image", file_and_script(image + b"\x00", keys(b"\x1b", 50)))
        # What the remote sent before the hand-over, kept behind the image.
        banner = b"Welcome\r\nlogin: "
        put_seed("session_image", file_and_script(
            image + b"RI" + struct.pack("<H", len(banner)) + banner, keys(b"1\r", 30)))
        put_seed("session_image", file_and_script(image + b"RI\xff\xff" + banner))
    else:
        print("no ZEMLAR.SAV came out of the Submit run", file=sys.stderr)
    put_seed("session_image", file_and_script(b"\xff" * 3571, keys(b"1\r")))

    # Setup store: the store a session wrote, then the Setup menu's recall.
    store = keys(b"7\r", 30) + keys(b"1\r", 30) + keys(b"1\r1200\rQ\r", 30) + \
        keys(b"6\r", 30) + keys(b"fast\r", 30) + keys(b"Q\r", 30)
    cnf = leave_files("setup_store", file_and_script(b"", store), "ZEMLAR.CNF")
    if cnf:
        for script in (b"", keys(b"7\r", 30) + keys(b"7\r", 30) + keys(b"fast\r", 30),
                       keys(b"7\r", 30) + keys(b"8\r", 30) + keys(b"fast\r", 30)):
            put_seed("setup_store", file_and_script(cnf, script))
        # A byte past the store names FAST at the start.
        put_seed("setup_store", file_and_script(cnf + b"\x00"))
    else:
        print("no ZEMLAR.CNF came out of the Store run", file=sys.stderr)
    put_seed("setup_store", file_and_script(b"\x00" * 1023))
    put_dict("setup_store", [b"STANDARD\x00", b"DEFAULT\x00", b"FAST\x00", b"\xd2\x00"])

    # Batch file lines.
    for text in (b"ZEMLAR2 %1\r\n", b"ZEMLAR2 %1\r\nREM x\r\n:label\r\nB:\r\nOTHER.BAT %2 %%\r\n",
                 b"echo %0 %1 %9 %%%1\n\x1aZEMLAR2\r\n", b"  \t \r\r\n%", b"ZEMCOMP SCRIPT\r\n"):
        put_seed("batch", text)
    put_dict("batch", [b"%0", b"%1", b"%9", b"%%", b"\r\n", b"\x1a", b"ZEMLAR2", b"ZEMCOMP", b"REM",
                       b".BAT", b"A:", b"\t"])

    # Console: first byte bit 0 h19, bit 1 a remote's bytes.
    h19 = [ESC + b"E", ESC + b"H", ESC + b"Y" + bytes([32 + 5, 32 + 10]) + b"text",
           ESC + b"x1" + ESC + b"Y8 line 25" + ESC + b"y1", ESC + b"p reverse " + ESC + b"q",
           ESC + b"F^_`abc" + ESC + b"G", ESC + b"K" + ESC + b"J" + ESC + b"b" + ESC + b"l" + ESC + b"o",
           ESC + b"A" + ESC + b"B" + ESC + b"C" + ESC + b"D" + ESC + b"I",
           ESC + b"L" + ESC + b"M" + ESC + b"N" + ESC + b"@x" + ESC + b"O",
           ESC + b"j" + ESC + b"k" + ESC + b"n", ESC + b"v" + b"x" * 90 + ESC + b"w" + b"y" * 90,
           ESC + b"z", ESC + b"m24", ESC + b"[2J" + ESC + b"[10;20H" + ESC + b"[1;31m" + ESC + b"[K",
           ESC + b"[A" + ESC + b"[5B" + ESC + b"[C" + ESC + b"[3D" + ESC + b"[0m",
           b"line\r\n" * 30, b"\x07\x08\x09\x0a\x0d", ESC + b"x5" + ESC + b"y5"]
    for i, seq in enumerate(h19):
        for flags in range(4):
            if (i + flags) % 2 == 0:
                put_seed("console", bytes([flags]) + seq)
    put_dict("console", [ESC + bytes([c]) for c in b"EHYKJblABCDILMNOjknpqFGvwxyzm@o"] +
             [ESC + b"[", b"m", b"H", b";", b"J", b"K", ESC + b"x1", ESC + b"y1", ESC + b"x5"])

    # Host keys: xterm, VTE, Linux console and rxvt sequences, Ctrl-] picks.
    host_keys = [b"\x1bOP", b"\x1bOQ", b"\x1b[15~", b"\x1b[20~", b"\x1b[21~", b"\x1b[24~",
                 b"\x1b[1;2P", b"\x1b[A", b"\x1bOA", b"\x1b[H", b"\x1b[1~", b"\x1b[[A", b"\x1b[11~",
                 b"\x1b[2~", b"\x1b[3~", b"\x1b[5~", b"\x1b[23;2~", b"\x1dx", b"\x1d\x1d", b"\x1d5",
                 b"\x1dA", b"\x1b\xffa", b"abc\r"]
    for i in range(0, len(host_keys), 3):
        put_seed("keys", b"".join(host_keys[i:i + 3]))
    put_dict("keys", host_keys + [b"\xff", b"\x1b", b"\x1d"])

    # Telnet: first byte bit 0 the server's side, bits 1-7 the piece size.
    iac = b"\xff"
    negotiations = [iac + b"\xfb\x01" + iac + b"\xfb\x03" + iac + b"\xfd\x00",
                    iac + b"\xfd\x18" + iac + b"\xfa\x18\x01" + iac + b"\xf0data",
                    b"a\r\nb\r\x00c" + iac + iac + b"d", iac + b"\xfc\x01" + iac + b"\xfe\x03",
                    iac + b"\xfa" + b"x" * 600 + iac + b"\xf0tail", iac + b"\xf3" + iac + b"\xf1"]
    for i, n in enumerate(negotiations):
        put_seed("telnet", bytes([(i * 6) & 0xFF]) + n)
        put_seed("telnet", bytes([(i * 6 + 1) & 0xFF]) + n)
    put_dict("telnet", [iac + bytes([v]) for v in (0xFB, 0xFC, 0xFD, 0xFE, 0xFA, 0xF0, 0xF3, 0xFF)] +
             [b"\x00", b"\x01", b"\x03", b"\x18", b"\x1f", b"\r\x00", b"\r\n"])

    # Block receive: first byte bit 0 interactive; the sender's frames.
    data = bytes(range(256)) + b"tail"
    for crc in (True, False):
        frames = line(block(1, data[:128], crc)) + line(block(2, data[128:256], crc)) + \
            line(block(3, data[256:], crc)) + line(b"\x04") + line(b"\x04")
        put_seed("xmodem_receive", b"\x01" + frames)
        put_seed("xmodem_receive", b"\x00" + frames)
    put_seed("xmodem_receive", b"\x01" + line(block(1, data, True)) + line(block(1, data, True)) +
             line(block(3, data, True)) + line(b"\x18\x18"))
    put_seed("xmodem_receive", b"\x00" + line(block(1, data, True)[:60]) + line(b"noise") +
             line(b"\x04"))
    put_dict("xmodem_receive", [b"\x01", b"\x04", b"\x18", b"\x01\x01\xfe", b"\x01\x02\xfd"])

    # Block send: the receiver's replies.
    for start in (b"C", b"\x15"):
        acks = b"".join(line(b"\x06") for _ in range(8))
        put_seed("xmodem_send", b"\x01" + line(start) + acks)
        put_seed("xmodem_send", b"\x00" + line(start) + line(b"\x15") + acks)
    put_seed("xmodem_send", b"\x01" + line(b"C") + line(b"\x06") + line(b"\x18\x18"))
    put_seed("xmodem_send", b"\x01" + line(b"x") + line(b"C") + line(b"\x86") + line(b"\x06"))
    put_dict("xmodem_send", [b"C", b"\x06", b"\x15", b"\x18", b"\x86", b"\x95"])

    # Slave mode: a caller's command lines.
    commands = [b"help\r", b"DIR\r", b"DIR *.TXT\r", b"TYPE README.TXT\r", b"type data.bin\r",
                b"SEND README.TXT\r", b"RECEIVE NEW.TXT\r", b"CHAT\r", b"DONE\r",
                b"hx\x08\x08;x\r", b"TYPE ..\\..\\etc\\passwd\r", b"RECEIVE ZEMLAR.BAT\r",
                b"TYPE README.TXT\r\x13", b"\x11\x03DIR\r", b"x" * 90 + b"\r"]
    for i in range(len(commands)):
        put_seed("slave", b"".join(line(c) for c in commands[i:i + 3]))
    crc = True
    put_seed("slave", line(b"RECEIVE NEW.TXT\r") + line(block(1, data, crc)) + line(b"\x04"))
    put_seed("slave", line(b"SEND README.TXT\r") + line(b"C") + line(b"\x06") + line(b"\x06"))
    put_dict("slave", [w + b"\r" for w in (b"HELP", b"DIR", b"TYPE", b"SEND", b"RECEIVE", b"CHAT",
                                            b"DONE")] +
             [b"ZEMLAR.BAT", b"ZEMLAR.SAV", b"ZEMLAR.CNF", b"AUTO.$$$", b".RDY", b"CON", b"NUL",
              b"AUX", b"PRN", b"..\\", b"\x03", b"\x13", b"\x11", b"\x08", b"\x7f", b"\x1b"])

    # DOS names: first byte bit 0 drive B: default, bit 1 create.
    names = [b"README.TXT", b"a:readme.txt", b"A:\\README.TXT", b"/README.TXT", b"SUB\\INNER.DAT",
             b"..\\..\\X", b"A:..\\..\\..\\X", b"..\\..\\OUTSIDE\\SECRET.TXT", b"/etc/passwd",
             b"C:\\X", b"README.markdown", b"*.TXT", b"FO?.TXT", b"R\xc9SUM\xc9.TXT", b"SUB\\\\X",
             b"EVIL", b"REL", b"OUTDIR\\SECRET.TXT", b"DANGLING", b"GOOD.LNK",
             b"GOODDIR\\INNER.DAT", b"PROFILE", b"clash.txt", b"SUB", b"A:", b"B:UP\\SECRET.TXT",
             b"B:..\\README.TXT", b"CON", b"NEW.TXT", b"SUB\\NEW.TXT", b"./" * 40 + b"README.TXT"]
    for i, n in enumerate(names):
        put_seed("dos_names", bytes([i & 3]) + n)
    put_dict("dos_names", [b"A:", b"B:", b"\\", b"/", b"..", b".", b"..\\", b"CON", b"NUL", b"AUX",
                           b"PRN", b"LPT1", b"COM1", b".TXT", b"EVIL", b"OUTDIR", b"GOODDIR",
                           b"UP", b"SUB", b"\x00"])

    # The modem: the chip's bytes, with F0 n (n hundredths pass), F1 n (the
    # line reports: 0 call made, 1 failed, 2 ended, 3 a caller, 4 it left)
    # and F2 n (DTR up for odd n); the first byte's bit 0 answers callers.
    pause = b"\xf0\x40" * 3
    modem_lines = [b"AT\r", b"ATZ\r", b"AT&F\r", b"ATE0V0Q0X4\r", b"ATS0=2S12=25\r", b"ATS7?\r",
                   b"ATDT127.0.0.1:2323\r", b"ATDT5551234\r", b"ATD555-9999\r", b"ATDP1\r",
                   b"ATH\r", b"ATO\r", b"ATA\r", b"A/", b"AT&C0&D3\r", b"ATS2=200\r",
                   b"at\x08\x08ATL2M1\r", b"AT" + b"9" * 300 + b"\r", b"ATS99=1\r", b"ATS3=200\r"]
    for i in range(len(modem_lines)):
        put_seed("modem", bytes([i & 1]) + b"".join(modem_lines[i:i + 3]))
    call = b"\x00ATDT127.0.0.1:2323\r\xf1\x00data+++x" + pause + b"+++" + pause + b"ATO\r"
    put_seed("modem", call + b"\xf2\x00" + pause + b"\xf2\x01ATH\r")
    put_seed("modem", b"\x01ATS0=2\r\xf1\x03" + b"\xf0\xff" * 6 + b"\xf1\x02")
    put_seed("modem", b"\x01\xf1\x03ATA\r\xf1\x00hello\xf1\x02ATA\r\xf1\x04")
    put_dict("modem", [b"AT", b"\r", b"A/", b"+++", b"ATD", b"ATDT", b"ATDP", b"ATA", b"ATH", b"ATO",
                       b"ATZ", b"AT&F", b"&C", b"&D", b"S0=", b"S2=", b"S7=", b"S12=", b"S3?", b"E0",
                       b"E1", b"V0", b"V1", b"Q1", b"X0", b"X4", b"M2", b"L3", b"\xf0", b"\xf1",
                       b"\xf2", b"127.0.0.1:", b"5551234", b"[::1]"])
    phonebook_seeds()
    profiles_seeds()


def phonebook_seeds():
    """The phone book: a dial string, a newline, then the book's text."""
    books = [b"# test numbers\n555-0100 127.0.0.1:2323 raw\n",
             b"# numbers the tests dial\n5551234 127.0.0.1:2323 telnet\n"
             b"555-9999 bbs.example raw\n1 [::1]:23\n",
             b"(555) 01-00 bbs.example:2323   # the club's board\r\n"
             b"5550199 gateway.example:23 raw extra\r\n",
             b"5551234 " + b"h" * 247 + b"\n5551234 " + b"h" * 248 + b"\n",
             b"1 ::1\n2 [fe80::1]:99999\n3 host:0\n4 host: telnet\n"]
    dials = [b"5551234", b"(555) 01-00", b"555-9999", b"1", b"127.0.0.1:2323", b"[::1]:23",
             b"bbs.example", b"5550199", b"2", b"3"]
    for i, book in enumerate(books):
        for dial in dials[i * 2:i * 2 + 4]:
            put_seed("phonebook", dial + b"\n" + book)
    put_seed("phonebook", b"5551234\n" + b"\n" * 300)
    put_dict("phonebook", [b"\n", b"\r\n", b"#", b" ", b"telnet", b"raw", b":", b"[", b"]",
                           b"127.0.0.1", b"::1", b"5551234", b"555-0100", b"(555)", b":23"])


def profiles_seeds():
    """The profile file: the text of a user's sessions, good and bad."""
    files = [b"# my sessions\n[bbs]\nport-b = telnet:bbs.example.org:23\r\nsetup = bbs\n"
             b"console = h19\nfolder = ~/zemlar/bbs\n; printer\nprinter = |lpr -P club\n\n"
             b"[router]\ndevice = /dev/serial/by-id/usb-FTDI-if00\nbaud = 9600\n"
             b"drive = B=~/configs,360K\ndrive = C=backups\nrun = ~/scripts/SAVE.AP\n"
             b"[lab.2]\nport-a = tcp-listen:2323\nusart = 90h=none\n"
             b"phonebook = numbers.txt\nprinter = out/printer.txt\n",
             b"[a]\nhello\n",
             b"port-b = none\n[a]\n",
             b"[a]\nbogus = 1\n",
             b"[a]\nsetup = X\nsetup = Y\n",
             b"[a]\n[b]\n[a]\n",
             b"[a\n[-x]\n",
             b"[a]\nsetup = A\0B\n",
             b"[a]\nconsole = vt100\n",
             b"[a]\ndevice = /dev/x\nbaud = fast\n",
             b"[a]\ndrive = B=/x,big\ndrive = b=/y\n",
             b"[a]\nbaud = 9600\n",
             b"[a]\nport-b = none\ndevice = /dev/x\n",
             b"[a]\nsetup = ELEVENCHARS\ntimeout = 5\n"]
    for f in files:
        put_seed("profiles", f)
    put_dict("profiles", [b"[", b"]", b"=", b" = ", b"\n", b"\r\n", b"#", b";", b"~/",
                          b"port-a", b"port-b", b"usart", b"device", b"baud", b"setup",
                          b"console", b"printer", b"drive", b"phonebook", b"run", b"folder",
                          b"tcp:", b"tty:", b"exec:", b"B=", b",360K", b"/dev/", b"none"])


if __name__ == "__main__":
    main()
