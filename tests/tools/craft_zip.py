#!/usr/bin/env python3
"""Writes a one-member ZIP whose directory can say what the tests need it to
say, byte by byte: stored or deflated, ZIP64 sizes, a declared size or CRC
that differs from the data, a flipped bit in the member's data. Local and
central headers always agree, so that only the member's data and its
declared facts are in question.

    craft_zip.py OUT NAME DATAFILE [--stored] [--zip64] [--declared-size N]
                 [--crc-xor X] [--flip-bit K] [--cut N] [--encrypted]

NAME may hold \\xNN escapes (a NUL byte, a control character). With
--encrypted the member is marked encrypted (traditional PKWARE) and its
data carries the 12-byte encryption header before it; the data itself is
left as it is, for only the mark is in question.
"""
import argparse
import struct
import zlib


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("name")
    p.add_argument("datafile")
    p.add_argument("--stored", action="store_true")
    p.add_argument("--zip64", action="store_true")
    p.add_argument("--declared-size", type=int)
    p.add_argument("--crc-xor", type=lambda v: int(v, 0), default=0)
    p.add_argument("--flip-bit", type=int)
    p.add_argument("--cut", type=int, help="keep only the first N bytes of the member's data")
    p.add_argument("--encrypted", action="store_true")
    a = p.parse_args()

    data = open(a.datafile, "rb").read()
    crc = (zlib.crc32(data) ^ a.crc_xor) & 0xFFFFFFFF
    size = len(data) if a.declared_size is None else a.declared_size
    if a.stored:
        method, body = 0, data
    else:
        c = zlib.compressobj(6, zlib.DEFLATED, -15)
        method, body = 8, c.compress(data) + c.flush()
    if a.flip_bit is not None:
        body = bytearray(body)
        body[a.flip_bit // 8] ^= 1 << (a.flip_bit % 8)
        body = bytes(body)
    if a.cut is not None:
        body = body[:a.cut]
    if a.encrypted:
        body = bytes(range(12)) + body
    flags = 1 if a.encrypted else 0
    name = a.name.encode("latin-1").decode("unicode_escape").encode("latin-1")
    need = 45 if a.zip64 else 20
    if a.zip64:
        extra = struct.pack("<HHQQ", 1, 16, size, len(body))
        csize32 = usize32 = 0xFFFFFFFF
    else:
        extra = b""
        csize32, usize32 = len(body), size
    dostime, dosdate = 0, (2024 - 1980) << 9 | 1 << 5 | 1
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, need, flags, method, dostime, dosdate, crc,
                        csize32, usize32, len(name), len(extra)) + name + extra
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x0314, need, flags, method, dostime,
                          dosdate, crc, csize32, usize32, len(name), len(extra), 0, 0, 0,
                          0o100644 << 16, 0) + name + extra
    offset = len(local) + len(body)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), offset, 0)
    with open(a.out, "wb") as f:
        f.write(local + body + central + end)


if __name__ == "__main__":
    main()
