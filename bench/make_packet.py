#!/usr/bin/env python3
"""Builds large, realistic QWK mail packets for the benchmarks.

The message file is laid out as a board's mail door writes it: block 0 the
packet title, then per message a 128-byte header block (message number,
date, time, addressee, sender, subject, private marker at offset 96, the
block count left-aligned at offsets 114-118, status at 122, conference byte
at 123) and its body blocks: 1 to 200 lines (--kind: one line, or 1000
to 3000) of 20 to 79 characters, each
line closed by the byte 0xE3, the last block padded with spaces. Now and
then a block whose block-count text holds no digit stands between two
messages; the viewer passes over it. Some messages are private, some
deleted.

The output is a bare message file, a ZIP packet (MESSAGES.DAT deflated,
with CONTROL.DAT and DOOR.ID beside it as a board sends them), or both.
The message file is exactly --size bytes (rounded down to whole blocks):
the room after the last whole message is filled with blocks that start no
message. The same seed gives the same bytes on every run.

Standard library only.

    bench/make_packet.py --size 256M --dat /tmp/w/MESSAGES.DAT
    bench/make_packet.py --size 64M --zip /tmp/w/BIG.QWK --seed 7
    bench/make_packet.py --size 64M --kind one-line --dat /tmp/w/ONE.DAT
"""

import argparse
import random
import sys
import zipfile

BLOCK = 128
LINE_END = b"\xe3"        # ends a line in a message body
ACTIVE = 225              # status byte of a message that is not deleted
DELETED = 226             # status byte of a deleted message
MEMBER_TIME = (1994, 3, 14, 21, 30, 0)
CHUNK = 4 << 20           # bytes handed to the output at a time

FIRST_NAMES = ["JOHN", "MARY", "PETER", "SUSAN", "DAVID", "LINDA", "MIKE",
               "KAREN", "TOM", "NANCY", "BILL", "CAROL", "STEVE", "ANNE",
               "GEORGE", "HELEN", "FRANK", "JUDY", "RICK", "DONNA"]
LAST_NAMES = ["SMITH", "JONES", "MILLER", "DAVIS", "WILSON", "TAYLOR",
              "CLARK", "HALL", "ALLEN", "YOUNG", "KING", "WRIGHT", "HILL",
              "SCOTT", "GREEN", "BAKER", "ADAMS", "NELSON", "CARTER"]
TOPICS = ["Re: Modem settings", "Help with batch files", "For sale: 2400 baud",
          "Re: QWK readers", "Tonight's chat", "New BBS in town",
          "Re: Printer driver", "Sysop needed", "Hard disk crash",
          "Re: Best editor?", "Game night Friday", "Upload ratios",
          "Re: Virus warning", "Looking for a door", "Weather report",
          "Re: Pascal question", "Meeting minutes", "Network news"]
WORDS = ("the a of to and in is it that for on was with as be at by this "
         "have from or one had but not what all were when we there can an "
         "your which their said if do will each about how up out them then "
         "she many some so these would other into has more her two like "
         "him see time could no make than first been its who now people my "
         "made over did down only way find use may water long little very "
         "after words called just where most know modem baud board sysop "
         "upload download message reply packet door file disk program "
         "computer floppy drive printer screen keyboard network node echo "
         "conference thanks regards anyone know help please question "
         "answer problem solution works fine system memory").split()


def field(text, width):
    """Text left-aligned in a field of width bytes, padded with spaces."""
    data = text.encode("cp437")[:width]
    return data.ljust(width, b" ")


def make_line_pool(rng, count):
    """Body lines of 20 to 79 characters, each closed by 0xE3."""
    pool = []
    for _ in range(count):
        target = rng.randint(20, 79)
        words = []
        length = -1
        while length < target:
            word = rng.choice(WORDS)
            words.append(word)
            length += len(word) + 1
        line = " ".join(words)[:target]
        if rng.random() < 0.15:
            line = "> " + line[2:]   # a quoted line
        pool.append(line.encode("cp437") + LINE_END)
    return pool


def header_block(rng, number, count):
    """One QWK header block for a message of count blocks."""
    block = bytearray(b" " * BLOCK)
    private = rng.random() < 0.05
    block[0] = ord("*") if private else ord(" ")
    block[1:8] = field(str(number), 7)
    block[8:16] = field("%02d-%02d-%02d" % (rng.randint(1, 12),
                                            rng.randint(1, 28),
                                            rng.randint(90, 99)), 8)
    block[16:21] = field("%02d:%02d" % (rng.randint(0, 23),
                                        rng.randint(0, 59)), 5)
    if rng.random() < 0.1:
        to = "ALL"
    else:
        to = rng.choice(FIRST_NAMES) + " " + rng.choice(LAST_NAMES)
    block[21:46] = field(to, 25)
    block[46:71] = field(rng.choice(FIRST_NAMES) + " " + rng.choice(LAST_NAMES), 25)
    block[71:96] = field(rng.choice(TOPICS), 25)
    if private:
        block[96] = ord("^")
    if rng.random() < 0.4:
        block[108:113] = field(str(rng.randint(1, number)), 5)
    block[114:119] = field(str(count), 5)     # block count, left-aligned
    block[122] = DELETED if rng.random() < 0.03 else ACTIVE
    block[123] = rng.choice((0, 1, 2, 3, 5, 8, 12, 40, 100, 255))
    block[124] = 0
    return bytes(block)


def spacer_block(rng):
    """A block that starts no message: its block-count text holds no digit."""
    block = bytearray(b" " * BLOCK)
    block[114:119] = rng.choice((b"     ", b"-----", b"  x  ", b"\0\0\0\0\0"))
    return bytes(block)


# Body lines per message for each kind of packet.
KINDS = {"mixed": (1, 200), "one-line": (1, 1), "long": (1000, 3000)}


def message_file_chunks(size, seed, kind="mixed"):
    """Yields the message file in chunks; exactly size // 128 blocks."""
    fewest, most = KINDS[kind]
    rng = random.Random(seed)
    pool = make_line_pool(rng, 4096)
    total_blocks = max(1, size // BLOCK)
    out = [field("The Benchmark BBS  (seed %d)" % seed, BLOCK)]
    pending = BLOCK
    blocks = 1
    number = 1
    while True:
        if rng.random() < 0.02:
            if blocks + 1 > total_blocks:
                break
            out.append(spacer_block(rng))
            pending += BLOCK
            blocks += 1
            continue
        body = b"".join(rng.choices(pool, k=rng.randint(fewest, most)))
        if len(body) % BLOCK:
            body += b" " * (BLOCK - len(body) % BLOCK)
        count = 1 + len(body) // BLOCK
        if blocks + count > total_blocks:
            break
        out.append(header_block(rng, number, count))
        out.append(body)
        pending += BLOCK + len(body)
        blocks += count
        number += 1
        if pending >= CHUNK:
            yield b"".join(out)
            out = []
            pending = 0
    while blocks < total_blocks:
        out.append(spacer_block(rng))
        blocks += 1
    yield b"".join(out)


def parse_size(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    text = text.strip().upper().rstrip("B")
    factor = 1
    if text and text[-1] in units:
        factor = units[text[-1]]
        text = text[:-1]
    value = int(float(text) * factor)
    if value < BLOCK:
        raise argparse.ArgumentTypeError("size must be at least one block")
    return value


def member_info(name):
    info = zipfile.ZipInfo(name, MEMBER_TIME)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = 0o644 << 16
    return info


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", type=parse_size, default=parse_size("1M"),
                        help="message file size, e.g. 1M, 256M, 1G (default 1M)")
    parser.add_argument("--seed", type=int, default=1994)
    parser.add_argument("--kind", choices=sorted(KINDS), default="mixed",
                        help="body lines per message: mixed 1-200 (default), "
                             "one-line 1, long 1000-3000")
    parser.add_argument("--dat", help="write the bare message file here")
    parser.add_argument("--zip", help="write a ZIP packet here")
    args = parser.parse_args()
    if not args.dat and not args.zip:
        parser.error("give --dat and/or --zip")

    dat = open(args.dat, "wb") if args.dat else None
    packet = None
    member = None
    if args.zip:
        packet = zipfile.ZipFile(args.zip, "w", zipfile.ZIP_DEFLATED)
        control = ("The Benchmark BBS\r\nAnytown\r\n555-1234\r\nSYSOP\r\n"
                   "00000,BENCH\r\n03-14-94,21:30:00\r\nBENCH USER\r\n\r\n0\r\n0\r\n"
                   "0\r\n0\r\nGeneral\r\n")
        packet.writestr(member_info("CONTROL.DAT"), control)
        packet.writestr(member_info("DOOR.ID"), "DOOR = BENCH\r\nVERSION = 1.0\r\n")
        member = packet.open(member_info("MESSAGES.DAT"), "w", force_zip64=True)
    try:
        for chunk in message_file_chunks(args.size, args.seed, args.kind):
            if dat:
                dat.write(chunk)
            if member:
                member.write(chunk)
    finally:
        if dat:
            dat.close()
        if member:
            member.close()
        if packet:
            packet.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
