#!/usr/bin/env python3
"""The text a file-mode run writes for a QWK message file, read the plain
way, to compare a run against: from block 1 on, a block whose count text
holds no digit is passed over; any other is a header whose five lines are
followed by its body blocks (0xE3 as CR LF, blocks past the file's end left
out) and the separator.

    qwk_to_text.py MESSAGES.DAT OUT.TXT
"""
import sys

BLOCK = 128


def main():
    data = open(sys.argv[1], "rb").read()
    blocks = len(data) // BLOCK
    out = []
    at = 1
    while at < blocks:
        b = data[at * BLOCK:(at + 1) * BLOCK]
        at += 1
        digits = bytes(c for c in b[114:119] if 0x30 <= c <= 0x39)
        count = int(digits) if digits else 0
        if count == 0:
            continue
        out.append(b"Date: " + b[8:16] + b"   (" + b[16:21] + b")" +
                   b"                  Message: " + b[1:8] + b"\r\n")
        out.append(b"To:   " + b[21:46] + (b"  (PVT)" if b[96] == ord("^") else b"       ") +
                   b"    Ref:  " + b[108:113] + b"\r\n")
        out.append(b"From: " + b[46:71] + b"           Conf: " + str(b[123]).encode() + b"\r\n")
        out.append(b"Subj: " + b[71:96] + b"\r\n")
        out.append((b"                         D E L E T E D   M E S S A G E" if b[122] == 226 else b"") +
                   b" \r\n")
        end = min(at + count - 1, blocks)
        out.append(data[at * BLOCK:end * BLOCK].replace(b"\xe3", b"\r\n"))
        out.append(b"\r\n" + b"-" * 75 + b"\r\n\r\n")
        at = end
    open(sys.argv[2], "wb").write(b"".join(out))


if __name__ == "__main__":
    main()
