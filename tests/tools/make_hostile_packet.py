#!/usr/bin/env python3
"""Writes small packets that a stranger could send, each showing one fault
the archivers must meet:

    make_hostile_packet.py lha OUT [--level N] [--declared N] [--lh5-bomb N]
                               [--mode N] NAME=DATAFILE...
        an LHA packet (-lh0-, stored) of the members in order. NAME may hold
        \\xNN escapes (a byte of 128 or more, a NUL). --declared gives the
        first member a declared length other than its data's; --lh5-bomb
        makes the first member -lh5- data that decodes to N bytes of "a"
        (N one more than a multiple of 256; with a --declared of far less,
        a decompression bomb).
    make_hostile_packet.py arj-rename IN OUT OLD NEW
        the ARJ packet IN with the member OLD renamed NEW (names as above),
        its header CRC made anew, so that only the name is in question.
    make_hostile_packet.py arj-mode IN OUT MODE
        the ARJ packet IN with every member's stored file mode set to MODE
        (octal), header CRCs made anew.

Every field is fixed, so the output is the same on every run.
"""
import binascii
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_lha_fixture as lha  # noqa: E402


def name_bytes(text):
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


def lha_member(level, name, data, declared, method=b"-lh0-", packed=None):
    packed = data if packed is None else packed
    length = len(data) if declared is None else declared
    crc = lha.crc16(data)
    if level == 2:
        def extended(header_crc):
            return (struct.pack("<HBH", 5, 0, header_crc) + struct.pack("<HB", 3 + len(name), 1) + name
                    + struct.pack("<H", 0))
        total = 24 + len(extended(0))
        fixed = (struct.pack("<H", total) + method + struct.pack("<IIIBB", len(packed), length, lha.UNIX_TIME, 0x20, 2)
                 + struct.pack("<HB", crc, ord("M")))
        return fixed + extended(lha.crc16(fixed + extended(0))) + packed
    tail = struct.pack("<H", crc) if level == 0 else struct.pack("<HB", crc, ord("M")) + struct.pack("<H", 0)
    body = (method + struct.pack("<IIHHBBB", len(packed), length, lha.DOS_TIME, lha.DOS_DATE, 0x20, level, len(name))
            + name + tail)
    return bytes([len(body), lha.checksum(body)]) + body + packed


class BitWriter:
    """Bits written from the most significant end, as LHA's decoders read them."""
    def __init__(self):
        self.out, self.acc, self.bits = bytearray(), 0, 0

    def put(self, value, width):
        for i in range(width - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.bits += 1
            if self.bits == 8:
                self.out.append(self.acc)
                self.acc, self.bits = 0, 0

    def done(self):
        while self.bits:
            self.put(0, 1)
        return bytes(self.out)


def write_lha(args):
    out = args[0]
    level, declared, bomb = 1, None, None
    members, i = [], 1
    while i < len(args):
        if args[i] == "--level":
            level, i = int(args[i + 1]), i + 2
        elif args[i] == "--declared":
            declared, i = int(args[i + 1]), i + 2
        elif args[i] == "--lh5-bomb":
            bomb, i = int(args[i + 1]), i + 2
        else:
            name, path = args[i].split("=", 1)
            members.append((name_bytes(name), open(path, "rb").read()))
            i += 1
    archive = b""
    for n, (name, data) in enumerate(members):
        if n == 0 and bomb is not None:
            archive += lha_member(level, name, b"a" * bomb, declared, b"-lh5-", lh5_bomb(bomb))
        else:
            archive += lha_member(level, name, data, declared if n == 0 else None)
    with open(out, "wb") as f:
        f.write(archive + b"\0")


def lh5_bomb(count):
    """-lh5- data decoding to count bytes of "a": the first block is the
    literal alone, then blocks of matches of 256 at distance 1."""
    w = BitWriter()
    # Block 1: one code, the literal 'a'. Code-length code (NT=19, 5 bits):
    # count 0 then the single value 0; the literal code (NC=510, 9 bits):
    # count 0 then the single symbol 97; distance code (NP=14, 4 bits): 0, 0.
    w.put(1, 16)
    w.put(0, 5), w.put(0, 5)
    w.put(0, 9), w.put(97, 9)
    w.put(0, 4), w.put(0, 4)
    remaining = count - 1
    while remaining >= 256:
        n = min(remaining // 256, 65535)
        w.put(n, 16)
        w.put(0, 5), w.put(0, 5)
        w.put(0, 9), w.put(509, 9)  # length 256: 256 - 3 + 256
        w.put(0, 4), w.put(0, 4)    # distance code 0: distance 1
        remaining -= n * 256
    if remaining:
        raise SystemExit("lh5-bomb: the count must be 1 more than a multiple of 256")
    return w.done()


def arj_rewrite(raw, change):
    """Calls change(basic) -> basic for every member's basic header."""
    out, at, first = b"", 0, True
    while True:
        size = struct.unpack_from("<H", raw, at + 2)[0]
        if size == 0:
            return out + raw[at:]
        basic = raw[at + 4:at + 4 + size]
        rest = at + 4 + size + 4
        ext_start = rest
        while True:
            ext = struct.unpack_from("<H", raw, rest)[0]
            rest += 2
            if ext == 0:
                break
            rest += ext + 4
        packed = 0 if first else struct.unpack_from("<I", basic, 12)[0]
        if not first:
            basic = change(basic)
        crc = binascii.crc32(basic) & 0xFFFFFFFF
        out += b"\x60\xea" + struct.pack("<H", len(basic)) + basic + struct.pack("<I", crc) + raw[ext_start:rest]
        out += raw[rest:rest + packed]
        at = rest + packed
        first = False


def arj_rename(args):
    src, out, old, new = args[0], args[1], name_bytes(args[2]), name_bytes(args[3])

    def change(basic):
        fixed = basic[0]
        end = basic.index(b"\0", fixed)
        if basic[fixed:end] != old:
            return basic
        return basic[:fixed] + new + basic[end:]
    open(out, "wb").write(arj_rewrite(open(src, "rb").read(), change))


def arj_mode(args):
    src, out, mode = args[0], args[1], int(args[2], 8)

    def change(basic):
        return basic[:26] + struct.pack("<H", mode) + basic[28:]
    open(out, "wb").write(arj_rewrite(open(src, "rb").read(), change))


def main():
    kind, rest = sys.argv[1], sys.argv[2:]
    {"lha": write_lha, "arj-rename": arj_rename, "arj-mode": arj_mode}[kind](rest)


if __name__ == "__main__":
    main()
