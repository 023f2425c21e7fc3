#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into OUTDIR/<target>:
generated message files of both packet kinds, the message files of the
sample packets beside the repository when they are there, console step
sequences, key scripts for the reader on the screen, start-up texts and
ZIP, ARC, ARJ and LHA packets. Seeds are made afresh on every run; only findings are kept in
the repository (tests/fuzz/regressions/).

    make_seeds.py OUTDIR [SAMPLES_DIR]
"""
import os
import struct
import sys
import zipfile
import zlib

BLOCK = 128


def header(count, qwk=True, subject=b"TEST", status=b" ", private=b" ", conf=0, standard=False):
    b = bytearray(b" " * BLOCK)
    b[1:8] = b"1      " if qwk else b"12     "
    b[8:16] = b"01-02-93"
    b[16:21] = b"12:34"
    b[21:46] = b"ALL".ljust(25)
    b[46:71] = b"SYSOP".ljust(25)
    b[71:96] = subject.ljust(25)[:25]
    b[96:97] = private
    text = str(count).ljust(5).encode()
    if standard:  # the standard layout's count: six digits from byte 116
        b[116:122] = str(count).ljust(6).encode()
    elif qwk:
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


def number(value, high):
    """The bytes FuzzInput.Number(0, high) reads back as value."""
    width = 1 if high <= 0xFF else 2 if high <= 0xFFFF else 4
    return value.to_bytes(width, "big")


def chunk(data, most):
    """FuzzInput.Bytes(most): a length, then the bytes."""
    return number(len(data), most) + data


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


def walk_seeds(samples):
    """The walk reads the kind, then which output write fails (0: none)."""
    seeds = {**generated(), **from_samples(samples)}
    seeds = {name: data[:1] + b"\x00" + data[1:] for name, data in seeds.items()}
    seeds["qwk-output-write-fails"] = b"\x01\x01" + generated()["qwk-long"][1:]
    return seeds


# Console steps as fuzz_console.cpp numbers them.
WINDOW, CLEAR, MOVE, DEVICE, TELETYPE, FOREGROUND, BACKGROUND, LINE, KEY, DRAW, ANSI, COLOURS = range(12)


def console_seed(utf8, keys, steps, gap=0xFF, ansi=0):
    return bytes([utf8, ansi, gap]) + chunk(keys, 256) + steps


def console_seeds():
    text = b"Hello, world\r\n\x07\ttab\x08\x00\xdb\xb0"
    ansi = (b"\x1b[1;31;44mRed\x1b[0m\x1b[5;10H\x1b[s\x1b[2J\x1b[K\x1b[u\x1b[99A\x1b]0;title\x07\x1bPq\x1b\\\x1b[" +
            b"9" * 300 + b"m\x1b[" + b";" * 40 + b"H\x1b]no end\x0a\x0b")
    steps = (bytes([WINDOW, 10, 5, 70, 20, CLEAR, DEVICE]) + chunk(text * 3, 512) + bytes([DRAW, TELETYPE]) +
             chunk(text * 30, 512) + bytes([DRAW, FOREGROUND, 0, 0, 0, 14, BACKGROUND, 0, 0, 0, 1, MOVE, 3, 4]) +
             bytes([DEVICE]) + chunk(b"colour", 512) + bytes([LINE, 10, 20, DRAW, KEY, KEY, LINE, 0, 5, DRAW]))
    return {
        "keys-and-writes": console_seed(1, b"typed text\r\x1b[A\x7f\x08\x1bxyz\r", steps),
        "escape-heavy": console_seed(0, b"\x1b[1;5A\x1bOP\x1b[15~\x1b\xff[\xc3\xa9\r", steps),
        "utf8-keys": console_seed(1, "é€ü\r".encode() + b"\xe2\x82\r", steps),
        "ctrl-c": console_seed(1, b"ab\x03", bytes([LINE, 10, 20, DRAW])),
        "plain": console_seed(1, b"abc\r", bytes([DEVICE]) + chunk(b"Hello, world\r\n" * 10, 512) + bytes([DRAW])),
        "ansi": console_seed(1, b"", bytes([TELETYPE]) + chunk(ansi, 512) + bytes([DRAW, COLOURS, 0x1E, 1, 0, DRAW,
                                                                                  ANSI, 0, TELETYPE]) +
                             chunk(ansi[:40], 512) + bytes([DRAW]), ansi=1),
    }


def reader_repeats(repeats):
    """The byte fuzz_reader.cpp reads as that many repeats (0-7, eights to 128, or hundreds)."""
    if repeats < 8:
        return bytes([repeats])
    return bytes([223 + repeats // 8 if repeats <= 128 else 239 + repeats // 100])


def reader_seed(qwk, keys, blocks, repeats=0, repeated=0, utf8=1, gap=0xFF, standard=0, key_repeats=0):
    assert len(keys) <= 128, keys
    key_part = chunk(keys, 128) + (reader_repeats(key_repeats) if keys else b"")
    return (bytes([qwk, utf8, standard, gap]) + key_part + reader_repeats(repeats) + number(repeated, 15) +
            b"".join(blocks))


def reader_seeds():
    long_body = b"".join(b"line %d of a long message\n" % i for i in range(40))
    seeds = {}
    for qwk in (1, 0):
        name = "qwk" if qwk else "rep"
        two = [message(b"hello\nworld\n", bool(qwk)), message(b"second\n", bool(qwk), subject=b"AGAIN")]
        seeds[name + "-two"] = reader_seed(qwk, b"\r\r", two)
        seeds[name + "-paging"] = reader_seed(qwk, b"Y\rS\rBBn\r", [message(long_body, bool(qwk))] + two)
        seeds[name + "-refused-keys"] = reader_seed(qwk, b"xz\x00\x3b\r\x1b[A\rq", two)
        # Lines longer than a row fill a page in the middle of a line.
        wide = b"".join(b"w" * n + b"\n" for n in (79, 80, 81, 159, 160, 2000)) + b"tab\there\rback\x08\nlf\n"
        seeds[name + "-long-lines"] = reader_seed(qwk, b"\r" * 8 + b"S", [message(wide, bool(qwk))] + two)
        # Blocks of no message move the history on without a prompt, so a
        # few keys reach its wrap past 1000 entries and go back across it.
        empty = header(0, bool(qwk))
        seeds[name + "-history-wrap"] = reader_seed(qwk, b"\rBBB\rBB\r\r", two[:1] + [empty] + two, repeats=1100,
                                                   repeated=1)
        # 1100 blocks of no message, one message, and B typed 1100 times:
        # back through every entry of the full history.
        seeds[name + "-back-through-1000"] = reader_seed(qwk, b"B", [empty, header(1, bool(qwk))], repeats=1100,
                                                        key_repeats=1100)
        seeds[name + "-history-back"] = reader_seed(qwk, b"\r" * 55 + b"B" * 70 + b"\r" * 3,
                                                   [header(1, bool(qwk))], repeats=64)
    # In a reply packet each edit shows the message again with a new entry:
    # 1600 blocks of no message and 500 edits take the history's oldest
    # entry round its whole ring and back to its first slot.
    seeds["rep-history-origin-wraps"] = reader_seed(0, b"P", [header(0, False), header(1, False)], repeats=1600,
                                                    key_repeats=500)
    rep = [message(b"a reply\n", False, subject=b"Re: test"), message(b"another\n", False)]
    seeds["rep-edits"] = reader_seed(0, b"Anew name\rTsubject\x08\x08XY\rC12\rKP\rCx\x1b5\r"
                                     b"A\x1b[Alonger than twenty-five characters typed\r\r", rep)
    seeds["rep-edits-standard"] = reader_seed(0, b"C123\rC99999\rCab\rP\rP\rK\rAlow\r\r", rep, standard=1)
    # The same edits in the standard layout, its messages shown (their
    # counts where that layout keeps them), and its other private status,
    # "+", turned public.
    standard = [message(b"a reply\n", False, subject=b"Re: test", standard=True),
                message(b"another\n", False, standard=True)]
    seeds["rep-edits-standard-shown"] = reader_seed(0, b"C123\rC99999\rCab\rP\rP\rK\rAlow\r\r", standard,
                                                    standard=1)
    plus = b"+" + message(b"private\n", False, standard=True)[1:]
    seeds["rep-standard-plus-private"] = reader_seed(0, b"P\rP\r\r", [plus], standard=1)
    seeds["rep-edit-extended"] = reader_seed(0, b"T\x1bOP\x1b[15~\x7f\x7f\x1b\xff[ab\r\rN", rep, gap=0xFF)
    return seeds


def startup_seed(flags, environment, arguments, config=b"", directory=b"", name=b"qmail.cfg"):
    return (bytes([flags]) + chunk(b"\0".join(environment), 1024) + chunk(b"\0".join(arguments), 600) +
            chunk(config, 10000) + chunk(directory, 64) + name)


def startup_seeds():
    comspec = b"COMSPEC=/usr/bin/zibcmd"
    config = (b"; mail door settings\r\nPKARC=zip -a\r\npkxarc=unzip -x\nPKDEL = zip -d\r\r\nlayout= standard\t\r\n"
              b"ANSI=on\r\n" +
              b"LONG=" + b"x" * 300 + b"\r\n\x1aPKARC=after the end\r\n")
    long_config = b"".join(b"LINE%d=%s\r\n" % (i, b"y" * (i % 90)) for i in range(200)) + b"PKXARC=late\r\n"
    return {
        "no-interpreter-variable": startup_seed(0, [b"PATH=/bin", b"COMSPEC="], [b"DEMO.QWK", b"OUT.TXT"]),
        "usage": startup_seed(0, [comspec], []),
        "wrong-kind": startup_seed(0, [comspec], [b"PACKET.ZIP", b"OUT.TXT"]),
        "to-console": startup_seed(0, [comspec], [b"demo"]),
        "qwk-to-file": startup_seed(1 | 4 | 8, [b"HOME=/root", comspec], [b"demo", b"out.txt"], config),
        "rep-to-file": startup_seed(1 | 2 | 4 | 8, [comspec], [b"c:vision3.rep", b"Out/x.txt"], long_config,
                                    b"OUT", b"out/X.TXT"),
        "rep-short-member": startup_seed(1 | 4, [comspec], [b"V.REP", b"CONX"], config),
        "output-is-member": startup_seed(0, [comspec], [b"v.rep", b"V.MSG"]),
        "output-is-packet": startup_seed(0, [comspec], [b"sub/v.rep", b"SUB/V.REP"]),
        "output-is-directory": startup_seed(4 | 8, [comspec], [b"A.QWK", b"dir"], b"", b"DIR", b"Dir/../dir"),
    }


def zip_bytes(members, method=zipfile.ZIP_DEFLATED):
    import io
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        for name, data in members:
            z.writestr(name, data)
    return out.getvalue()


def crc16(data):
    """CRC-16 as ARC and LHA compute it (polynomial 0xA001 reflected, from 0)."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def arc_bytes(members):
    """An ARC archive of stored members (method 2)."""
    out = b""
    for name, data in members:
        out += (b"\x1a\x02" + name.encode().ljust(13, b"\0") +
                struct.pack("<IHHHI", len(data), 0x5d96, 0x9038, crc16(data), len(data)) + data)
    return out + b"\x1a\x00"


def arj_header(basic):
    return b"\x60\xea" + struct.pack("<H", len(basic)) + basic + struct.pack("<I", zlib.crc32(basic)) + b"\0\0"


def arj_bytes(members):
    """An ARJ archive of stored members (method 0), as arj 3.10 lays it out."""
    main = bytes([30, 11, 1, 2, 0x10, 0, 2, 0]) + struct.pack("<IIIIHHBB", 0x5d966bbf, 0x5d966bbf, 0, 0, 0, 0, 0, 0)
    out = arj_header(main + b"P.ARJ\0\0")
    for name, data in members:
        fixed = (bytes([30, 11, 1, 2, 0x10, 0, 0, 0]) +
                 struct.pack("<IIIIHHBB", 0x5d966bbf, len(data), len(data), zlib.crc32(data), 0, 0o644, 0, 0))
        out += arj_header(fixed + name.encode() + b"\0\0") + data
    return out + b"\x60\xea\0\0"


def lha_bytes(members):
    """An LHA archive of stored members at header levels 0, 1 and 2 in turn."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
    import make_lha_fixture as lha
    makers = [lha.level0, lha.level1, lha.level2]
    return b"".join(makers[i % 3](name, data) for i, (name, data) in enumerate(members)) + b"\0"


def archive_seed(operation, name, member_exists, contents, packet):
    return bytes([operation, name, member_exists]) + chunk(contents, 4096) + packet


def archive_seeds(samples):
    reply = b"".join(header(1, False) for _ in range(3))
    packets = {
        "stored": zip_bytes([("MESSAGES.DAT", reply), ("CONTROL.DAT", b"BBS\r\n")], zipfile.ZIP_STORED),
        "deflated": zip_bytes([("VISION3.MSG", reply * 4), ("a.msg", b"lower")]),
        "two-spellings": zip_bytes([("A.MSG", b"upper"), ("a.msg", b"lower"), ("B.MSG", b"other")]),
        "empty-archive": b"PK\x05\x06" + b"\0" * 18,
        "arc-signature": b"\x1a\x08MESSAGES.DAT" + b"\0" * 40,
        "arc": arc_bytes([("MESSAGES.DAT", reply), ("A.MSG", b"upper"), ("a.msg", b"lower")]),
        "arj": arj_bytes([("MESSAGES.DAT", reply), ("A.MSG", b"upper"), ("VISION3.MSG", reply)]),
        "lha": lha_bytes([("MESSAGES.DAT", reply), ("a.msg", b"lower"), ("VISION3.MSG", reply)]),
        "no-packet": b"",
    }
    packets["truncated"] = packets["deflated"][: len(packets["deflated"]) // 2]
    # Methods other than stored and deflated go the way of libzip's own reading.
    packets["bzip2"] = zip_bytes([("MESSAGES.DAT", reply * 2)], zipfile.ZIP_BZIP2)
    packets["lzma"] = zip_bytes([("MESSAGES.DAT", reply)], zipfile.ZIP_LZMA)
    if samples and os.path.isdir(samples):
        for entry in sorted(os.listdir(samples)):
            path = os.path.join(samples, entry)
            if entry.upper().endswith((".QWK", ".REP")) and os.path.getsize(path) < 12000:
                with open(path, "rb") as f:
                    packets["sample-" + entry] = f.read()
    seeds = {}
    for label, packet in packets.items():
        for operation in range(4):
            name = 2 if "VISION3" in label or label == "deflated" else 3 if label == "two-spellings" else 0
            seeds["%s-op%d" % (label, operation)] = archive_seed(operation, name, 1, reply, packet)
    return seeds


def main():
    out = sys.argv[1]
    samples = sys.argv[2] if len(sys.argv) > 2 else ""
    for corpus, seeds in (("walk", walk_seeds(samples)), ("console", console_seeds()),
                          ("reader", reader_seeds()), ("startup", startup_seeds()),
                          ("archive", archive_seeds(samples))):
        directory = os.path.join(out, corpus)
        os.makedirs(directory, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(directory, name.replace("/", "_")), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
