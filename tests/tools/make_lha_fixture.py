#!/usr/bin/env python3
"""Writes the LHA test packet and the files it holds.

    make_lha_fixture.py OUTDIR

OUTDIR receives CONTROL.DAT, MESSAGES.DAT and DOOR.ID, and MYBBS.LZH holding
the three, stored (method -lh0-) with one member at each header level:
CONTROL.DAT at level 0, MESSAGES.DAT at level 1, DOOR.ID at level 2. Every
field is fixed, so the output is the same on every run; the committed
fixtures/MYBBS.LZH is this script's output, and the tests check that.
"""
import os
import struct
import sys

DOS_TIME = (12 << 11) | (34 << 5)           # 12:34:00
DOS_DATE = ((1993 - 1980) << 9) | (1 << 5) | 2  # 1993-01-02
UNIX_TIME = 726064440                        # 1993-01-02 12:34:00 UTC


def crc16(data):
    """CRC-16 as LHA computes it: polynomial 0xA001 reflected, from 0."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def checksum(header):
    return sum(header) & 0xFF


def level0(name, data):
    name = name.encode()
    body = (b"-lh0-" + struct.pack("<IIHHBBB", len(data), len(data), DOS_TIME, DOS_DATE, 0x20, 0, len(name))
            + name + struct.pack("<H", crc16(data)))
    return bytes([len(body), checksum(body)]) + body + data


def level1(name, data):
    name = name.encode()
    # The compressed size counts the extended headers too; there are none,
    # so the header ends with a next-header size of 0.
    body = (b"-lh0-" + struct.pack("<IIHHBBB", len(data), len(data), DOS_TIME, DOS_DATE, 0x20, 1, len(name))
            + name + struct.pack("<HB", crc16(data), ord("M")) + struct.pack("<H", 0))
    return bytes([len(body), checksum(body)]) + body + data


def level2(name, data):
    name = name.encode()
    # Two extended headers: the header's own CRC-16 (type 0) and the file
    # name (type 1); each size counts its own size field and type byte. A
    # size of 0 ends the list. The header CRC covers the whole header with
    # its own two bytes taken as 0.
    def extended(header_crc):
        return (struct.pack("<HBH", 5, 0, header_crc) + struct.pack("<HB", 3 + len(name), 1) + name
                + struct.pack("<H", 0))
    total = 24 + len(extended(0))
    fixed = (struct.pack("<H", total) + b"-lh0-" + struct.pack("<IIIBB", len(data), len(data), UNIX_TIME, 0x20, 2)
             + struct.pack("<HB", crc16(data), ord("M")))
    return fixed + extended(crc16(fixed + extended(0))) + data


def header_block(status, number, to, sender, subject, blocks):
    def field(text, width):
        return text.encode().ljust(width, b" ")
    block = (status + field(str(number), 7) + b"01-02-93" + b"12:34" + field(to, 25) + field(sender, 25)
             + field(subject, 25) + b" " * 12 + b" " * 8 + field(str(blocks), 6) + b"\xe1" + struct.pack("<H", 0)
             + struct.pack("<H", number) + b" ")
    assert len(block) == 128
    return block


def body(text):
    raw = text.replace("\n", "\xe3").encode("latin-1")
    return raw.ljust(-(-len(raw) // 128) * 128, b" ")


def messages():
    first = body("A message read from an LHA packet.\nIts second line.\n")
    second = body("Another one, " + "long enough to take two blocks. " * 5 + "\n")
    return (b"Produced by the LHA fixture generator".ljust(128, b" ")
            + header_block(b" ", 1, "ALL", "SYSOP", "FROM THE LZH", 1 + len(first) // 128) + first
            + header_block(b"-", 2, "JOHN SMITH", "JANE DOE", "SECOND MESSAGE", 1 + len(second) // 128) + second)


def main():
    out = sys.argv[1]
    files = [("CONTROL.DAT", b"MY BBS\r\nTOWN\r\n", level0),
             ("MESSAGES.DAT", messages(), level1),
             ("DOOR.ID", b"DOOR = FIXTURE\r\n", level2)]
    archive = b""
    for name, data, make in files:
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        archive += make(name, data)
    with open(os.path.join(out, "MYBBS.LZH"), "wb") as f:
        f.write(archive + b"\0")


if __name__ == "__main__":
    main()
