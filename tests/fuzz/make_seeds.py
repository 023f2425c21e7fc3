#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into OUTDIR/walk and
OUTDIR/console: generated message files of both packet kinds, the message
files of the sample packets beside the repository when they are there, and a
few console step sequences. Seeds are made afresh on every run; nothing here
is kept in the repository.

    make_seeds.py OUTDIR [SAMPLES_DIR]
"""
import os
import sys
import zipfile

BLOCK = 128


def header(count, qwk=True, subject=b"TEST", status=b" ", private=b" ", conf=0):
    b = bytearray(b" " * BLOCK)
    b[1:8] = b"1      " if qwk else b"12     "
    b[8:16] = b"01-02-93"
    b[16:21] = b"12:34"
    b[21:46] = b"ALL".ljust(25)
    b[46:71] = b"SYSOP".ljust(25)
    b[71:96] = subject.ljust(25)[:25]
    b[96:97] = private
    text = str(count).ljust(5).encode()
    if qwk:
        b[114:119] = text
    else:
        b[113:118] = text
    b[122:123] = status
    b[123] = conf
    return bytes(b)


def body(text):
    raw = text.replace(b"\n", b"\xe3")
    raw += b" " * (-len(raw) % BLOCK)
    return raw


def message(text, qwk=True, **fields):
    b = body(text)
    return header(1 + len(b) // BLOCK, qwk, **fields) + b


def generated():
    zero = b"Produced by the fuzz seeds".ljust(BLOCK)
    long_body = b"".join(b"line %d of a long message\n" % i for i in range(40))
    escapes = b"\x1b[31mred\x1b[0m \x1b]0;title\x07 \x1b]52;c;aGk=\x07 \x1bc\n"
    seeds = {}
    for qwk in (True, False):
        kind = b"\x01" if qwk else b"\x00"
        name = "qwk" if qwk else "rep"
        seeds[name + "-only-block-0"] = kind + zero
        seeds[name + "-two-messages"] = kind + zero + message(b"hello\nworld\n", qwk) + message(
            b"second\n", qwk, subject=b"AGAIN", status=b"\xe2", private=b"^")
        seeds[name + "-zero-count-then-message"] = kind + zero + header(0, qwk) + message(b"x\n", qwk)
        seeds[name + "-count-past-end"] = kind + zero + header(99999, qwk) + body(b"cut short\n")
        seeds[name + "-long"] = kind + zero + message(long_body, qwk)
        seeds[name + "-escapes"] = kind + zero + message(escapes, qwk, subject=b"\x1b[2J\x1b]0;x\x07")
        seeds[name + "-all-ff"] = kind + zero + b"\xff" * (3 * BLOCK)
    return seeds


def from_samples(samples):
    seeds = {}
    if not samples or not os.path.isdir(samples):
        return seeds
    for entry in sorted(os.listdir(samples)):
        path = os.path.join(samples, entry)
        upper = entry.upper()
        members = []
        if upper.endswith((".QWK", ".REP")):
            try:
                with zipfile.ZipFile(path) as z:
                    for info in z.infolist():
                        if info.filename.upper().endswith((".DAT", ".MSG")) and info.file_size < 1 << 20:
                            members.append((info.filename, z.read(info)))
            except (zipfile.BadZipFile, OSError, EOFError):
                continue
        elif upper == "MESSAGES.DAT":
            with open(path, "rb") as f:
                members.append((entry, f.read()))
        for member, data in members:
            if member.upper() != "MESSAGES.DAT" and not member.upper().endswith(".MSG"):
                continue
            kind = b"\x00" if member.upper().endswith(".MSG") else b"\x01"
            seeds["sample-%s-%s" % (entry, member)] = kind + data
    return seeds


def console_seeds():
    # Step numbers as fuzz_console.cpp takes them from the end of the input;
    # these are only starting points, their exact reading does not matter.
    return {
        "keys-and-writes": b"\x01\x10typed text\r\x1b[A\x7f\x08\x1bxyz\r" + bytes(range(256)),
        "escape-heavy": b"\x00\x20\x1b[1;5A\x1bOP\x1b[15~\x1b\x1b[\xc3\xa9\r" + b"\x1b[31m\r\n\t\x07" * 20,
        "plain": b"\x01\x04abc\r" + b"Hello, world\r\n" * 10,
        "ansi": b"\x01\x01\x1b[1;31;44mRed\x1b[0m\x1b[5;10H\x1b[s\x1b[2J\x1b[K\x1b[u\x1b[99A"
                b"\x1b]0;title\x07\x1bPq\x1b\\\x1b[" + b"9" * 300 + b"m\x1b[" + b";" * 40 + b"H\x1b]no end\x0a\x0b",
    }


def main():
    out = sys.argv[1]
    samples = sys.argv[2] if len(sys.argv) > 2 else ""
    for corpus, seeds in (("walk", {**generated(), **from_samples(samples)}), ("console", console_seeds())):
        directory = os.path.join(out, corpus)
        os.makedirs(directory, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(directory, name.replace("/", "_")), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
