#!/usr/bin/env python3
"""Writes a two-member ZIP packet (MESSAGES.DAT deflated, CONTROL.DAT
stored) in one of the shapes the tests need: plain, or with one thing about
it unusual or damaged, byte by byte.

    make_unusual_zip.py OUT CASE
    make_unusual_zip.py --list
    make_unusual_zip.py --contents MEMBER OUT

MESSAGES.DAT holds the text TEXT below, CONTROL.DAT the text CONTROL;
--contents writes what the member named holds (compared as a-z ignoring
case). In "overlap" MESSAGES.DAT holds CONTROL.DAT's local header and data.
"""
import bz2
import struct
import sys
import zlib

TEXT = b"".join(b"Line %d of the message text, with some words in it\r\n" % i for i in range(3000))
CONTROL = b"A BBS\r\nSomewhere\r\n"
TIME, DATE = 0x6000, (2024 - 1980) << 9 | 1 << 5 | 1


class Member:
    def __init__(self, name, data, method=8):
        self.name = name
        self.data = data
        self.method = method
        if method == 8:
            c = zlib.compressobj(6, zlib.DEFLATED, -15)
            self.body = c.compress(data) + c.flush()
        elif method == 12:
            self.body = bz2.compress(data)
        else:
            self.body = data
        self.crc = zlib.crc32(data)
        self.size = len(data)
        self.flags = 0
        self.need = 20
        self.extra = b""
        # What the local header says, where it differs from the directory.
        self.local = {}
        self.central = {}
        self.after = b""  # bytes after the data (a data descriptor)

    def local_header(self):
        l = self.local
        extra = l.get("extra", self.extra)
        name = l.get("name", self.name)
        return struct.pack("<4sHHHHHIIIHH", l.get("sig", b"PK\3\4"), l.get("need", self.need),
                           l.get("flags", self.flags), l.get("method", self.method), l.get("time", TIME), DATE,
                           l.get("crc", self.crc), l.get("csize", len(self.body)), l.get("usize", self.size),
                           len(name), len(extra)) + name + extra

    def central_entry(self, offset):
        c = self.central
        extra = c.get("extra", self.extra)
        name = c.get("name", self.name)
        comment = c.get("comment", b"")
        return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x0314, self.need, c.get("flags", self.flags),
                           self.method, TIME, DATE, c.get("crc", self.crc), c.get("csize", len(self.body)),
                           c.get("usize", self.size), len(name), len(extra), len(comment), c.get("disk", 0), 0,
                           0o100644 << 16, c.get("offset", offset)) + name + extra + comment


def packet(members, comment=b"", end=None, between=b"", after_end=b"", zip64_end=False, cut=None):
    out = b""
    offsets = []
    for m in members:
        offsets.append(len(out))
        out += m.local_header() + m.body + m.after
    directory = b"".join(m.central_entry(o) for m, o in zip(members, offsets))
    start = len(out)
    out += directory + between
    e = dict(disk=0, cd_disk=0, here=len(members), total=len(members), size=len(directory), offset=start)
    e.update(end or {})
    if zip64_end:
        record_at = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, len(members), len(members),
                           len(directory), start)
        out += struct.pack("<IIQI", 0x07064B50, 0, record_at, 1)
    out += struct.pack("<IHHHHIIH", 0x06054B50, e["disk"], e["cd_disk"], e["here"], e["total"], e["size"],
                       e["offset"], e.get("comment_length", len(comment))) + comment + after_end
    return out[:cut] if cut is not None else out


def two(messages_method=8):
    return [Member(b"MESSAGES.DAT", TEXT, messages_method), Member(b"CONTROL.DAT", CONTROL, 0)]


def case_plain():
    return packet(two())


def case_comment():
    return packet(two(), comment=b"Packet made for the test\r\n")


def with_descriptor(local_usize):
    """Each member's CRC and sizes in a data descriptor after its data; the
    local header says 0 for them, but local_usize(m) for the length."""
    def make():
        ms = two()
        for m in ms:
            m.flags = 8
            m.local = dict(crc=0, csize=0, usize=local_usize(m))
            m.after = struct.pack("<IIII", 0x08074B50, m.crc, len(m.body), m.size)
        return packet(ms)
    return make


def case_local_zip64():
    ms = two()
    for m in ms:
        m.flags = 8
        m.local = dict(crc=0, csize=0xFFFFFFFF, usize=0xFFFFFFFF, extra=struct.pack("<HHQQ", 1, 16, 0, 0))
        m.after = struct.pack("<IIQQ", 0x08074B50, m.crc, len(m.body), m.size)
    return packet(ms)


def local_zip64_beside_sizes(usize_of, csize_of):
    """A ZIP64 field in each local header beside its real sizes (Python's
    zipfile writes one for a member opened with force_zip64), holding the
    sizes usize_of(m) and csize_of(m)."""
    def make():
        ms = two()
        for m in ms:
            m.local = dict(extra=struct.pack("<HHQQ", 1, 16, usize_of(m), csize_of(m)))
        return packet(ms)
    return make


def case_zip64_end():
    return packet(two(), zip64_end=True)


def case_encrypted():
    ms = two()
    ms[0].flags = 1
    ms[0].body = bytes(range(12)) + ms[0].body
    return packet(ms)


def case_bzip2():
    return packet(two(12))


def local_change(**change):
    def make():
        ms = two()
        ms[0].local = dict(change)
        return packet(ms)
    return make


def case_other_local_damaged():
    ms = two()
    ms[1].local = dict(sig=b"PK\3\5")
    return packet(ms)


def case_truncated_directory():
    whole = packet(two())
    return whole[:whole.rindex(b"PK\1\2") + 20]


def end_change(**change):
    return lambda: packet(two(), end=change)


def case_trailing():
    return packet(two(), after_end=b"junk!")


def case_end_in_comment():
    inner = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0, 0, 0, 0, 0)
    return packet(two(), comment=b"see: " + inner)


def case_overlap():
    control = Member(b"CONTROL.DAT", CONTROL, 0)
    inner = control.local_header() + control.body
    outer = Member(b"MESSAGES.DAT", inner, 0)
    data = outer.local_header() + outer.body
    directory = outer.central_entry(0) + control.central_entry(len(outer.local_header()))
    return data + directory + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 2, 2, len(directory), len(data), 0)


def case_data_into_directory():
    ms = two()
    ms[1].central = dict(csize=len(ms[1].body) + 10)
    ms[1].local = dict(csize=len(ms[1].body) + 10)
    return packet(ms)


def renamed(second):
    def make():
        ms = two()
        ms[1].name = second
        return packet(ms)
    return make


def case_nul_name():
    ms = two()
    ms[0].name = b"MESSAGES.DAT\0OLD"
    return packet(ms)


def case_unicode_path():
    ms = two()
    ms[0].name = b"OLD.DAT"
    ms[0].extra = struct.pack("<HHBI", 0x7075, 5 + 12, 1, zlib.crc32(b"OLD.DAT")) + b"MESSAGES.DAT"
    return packet(ms)


def case_stored_sizes_differ():
    ms = two(0)
    ms[0].central = dict(usize=ms[0].size + 1)
    ms[0].local = dict(usize=ms[0].size + 1)
    return packet(ms)


def case_bad_extra():
    ms = two()
    ms[1].central = dict(extra=struct.pack("<HH", 0x5455, 9) + b"\0\0\0")
    return packet(ms)


def case_utf8_flag_bad():
    ms = two()
    ms[1].flags = 1 << 11
    ms[1].name = b"CONTR\x99L.DAT"
    return packet(ms)


def case_local_version_higher():
    ms = two()
    ms[0].local = dict(need=45)
    return packet(ms)


def case_damaged_stream():
    ms = two()
    body = bytearray(ms[0].body)
    body[1] ^= 0x40
    ms[0].body = bytes(body)
    return packet(ms)


def case_wrong_crc():
    ms = two()
    ms[0].crc ^= 1
    return packet(ms)


def case_gap_before_end():
    return packet(two(), between=b"\0" * 8)


CASES = {
    "plain": case_plain,
    "comment": case_comment,
    "descriptor": with_descriptor(lambda m: 0),
    "descriptor-sizes": with_descriptor(lambda m: m.size),
    "local-zip64": case_local_zip64,
    "local-zip64-beside-sizes": local_zip64_beside_sizes(lambda m: m.size, lambda m: len(m.body)),
    "local-zip64-beside-other-sizes": local_zip64_beside_sizes(lambda m: 0, lambda m: 0),
    "zip64-end": case_zip64_end,
    "encrypted": case_encrypted,
    "bzip2": case_bzip2,
    "wrong-local-name": local_change(name=b"MESSAGES.DAX"),
    "wrong-local-crc": local_change(crc=zlib.crc32(TEXT) ^ 1),
    "wrong-local-method": local_change(method=0),
    "wrong-local-time": local_change(time=TIME + 1),
    "local-version-higher": case_local_version_higher,
    "other-local-damaged": case_other_local_damaged,
    "truncated-directory": case_truncated_directory,
    "count-high": end_change(here=3, total=3),
    "count-low": end_change(here=1, total=1),
    "count-disagree": end_change(here=1),
    "multi-disk": end_change(disk=1, cd_disk=1),
    "trailing": case_trailing,
    "comment-length-wrong": end_change(comment_length=4),
    "end-in-comment": case_end_in_comment,
    "gap-before-end": case_gap_before_end,
    "overlap": case_overlap,
    "data-into-directory": case_data_into_directory,
    "nul-name": case_nul_name,
    "duplicate-name": renamed(b"MESSAGES.DAT"),
    "duplicate-name-case": renamed(b"messages.dat"),
    "non-ascii-name": renamed(b"CONTR\x99L.DAT"),
    "empty-name": renamed(b""),
    "unicode-path": case_unicode_path,
    "stored-sizes-differ": case_stored_sizes_differ,
    "bad-extra": case_bad_extra,
    "utf8-flag-bad": case_utf8_flag_bad,
    "damaged-stream": case_damaged_stream,
    "wrong-crc": case_wrong_crc,
}


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return
    if sys.argv[1] == "--contents":
        with open(sys.argv[3], "wb") as f:
            f.write(TEXT if sys.argv[2].upper() == "MESSAGES.DAT" else CONTROL)
        return
    out, case = sys.argv[1:3]
    with open(out, "wb") as f:
        f.write(CASES[case]())


if __name__ == "__main__":
    main()
