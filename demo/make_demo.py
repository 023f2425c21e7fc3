#!/usr/bin/env python3
"""Builds the demo packets DEMO.QWK and DEMO.REP next to this script.

DEMO.QWK is a mail packet as a board would send it: MESSAGES.DAT (block 0
the packet title, then per message a 128-byte header block and its body
blocks), CONTROL.DAT and DOOR.ID. It shows what the viewer can do: a long
message that needs several pages, a private one, a deleted one, code page
437 box drawing, several conferences, a blank line, a message without a
body, and one in ANSI colours (shown as colours with ANSI=ON in QMAIL.CFG). DEMO.REP holds DEMO.MSG, three replies waiting to be sent.

STDDEMO.QWK is a small packet from a board of today: its headers are in the
standard layout (block count right-aligned at 116-121, conference as a
16-bit number at 123-124, status "*" for private at offset 0, reference in
8 characters). Read it with the line LAYOUT=STANDARD in QMAIL.CFG, or with
LAYOUT=AUTO, which finds the layout by itself; without either the viewer
shows no message and says how many the standard layout would show. As
boards do today, two of its messages begin with a line that gives a field
longer than the header's 25 characters ("Subject: ", "From: "; shown whole
with QWKE=ON), and its CONTROL.DAT names the conferences (shown with
NAMES=ON, as are those of DEMO.QWK). The box drawing of DEMO.QWK shows what TEXT=UTF-8 makes of code
page 437 in an output file.

Standard library only. The output is the same byte for byte on every run:
fixed member times and attributes, members stored (no compression, so no
dependence on the zlib version).

    python3 demo/make_demo.py          # rewrites demo/DEMO.QWK, DEMO.REP and STDDEMO.QWK
    python3 demo/make_demo.py DIR      # writes them into DIR instead
"""

import io
import os
import sys
import zipfile

BLOCK = 128
LINE_END = b"\xe3"        # ends a line in a message body
ACTIVE = 225              # status byte of a message that is not deleted
DELETED = 226             # status byte of a deleted message
MEMBER_TIME = (1994, 3, 14, 21, 30, 0)

BOARD = "The Lighthouse BBS"
BOARD_ID = "LIGHTHSE"
USER = "DEMO USER"


def field(text, width):
    """Text left-aligned in a field of width bytes, padded with spaces."""
    data = text.encode("cp437")
    if len(data) > width:
        raise ValueError("%r is longer than %d bytes" % (text, width))
    return data.ljust(width, b" ")


def body_blocks(lines):
    """Body text: each line closed by 0xE3, padded with spaces to whole blocks."""
    data = b"".join(line.encode("cp437") + LINE_END for line in lines)
    if len(data) % BLOCK:
        data += b" " * (BLOCK - len(data) % BLOCK)
    return data


def header_block(kind, count, msg):
    """One header block; kind "QWK" or "REP" decides where the fields lie."""
    block = bytearray(b" " * BLOCK)
    private = msg.get("private", False)
    block[0] = ord("*") if private else ord(" ")
    if kind == "QWK":
        block[1:8] = field(str(msg["number"]), 7)
    else:
        block[1:8] = field(str(msg["conf"]), 7)   # conference text at 1-2
    block[8:16] = field(msg["date"], 8)
    block[16:21] = field(msg["time"], 5)
    block[21:46] = field(msg["to"], 25)
    block[46:71] = field(msg["from"], 25)
    block[71:96] = field(msg["subject"], 25)
    if private:
        block[96] = ord("^")
    block[108:113] = field(str(msg["ref"]) if msg.get("ref") else "", 5)
    if kind == "QWK":
        block[114:119] = field(str(count), 5)     # block count, left-aligned
    else:
        block[113:118] = field(str(count), 5)
    block[122] = DELETED if msg.get("deleted") else ACTIVE
    if kind == "QWK":
        block[123] = msg["conf"]
        block[124] = 0
    return bytes(block)


def message_file(kind, title, messages):
    """Block 0 (the title), then every message as header plus body blocks."""
    out = [field(title, BLOCK)]
    for msg in messages:
        body = body_blocks(msg["lines"]) if msg["lines"] else b""
        count = 1 + len(body) // BLOCK
        if msg.get("count") is not None:
            assert msg["count"] == count, msg["subject"]
        out.append(header_block(kind, count, msg))
        out.append(body)
    return b"".join(out)


def crlf_lines(lines):
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def write_zip(path, members):
    """A ZIP with stored members and fixed times, so every build is identical."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as archive:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=MEMBER_TIME)
            info.compress_type = zipfile.ZIP_STORED
            info.create_system = 0                 # made on a PC
            info.external_attr = 0x20              # the archive attribute
            archive.writestr(info, data)
    with open(path, "wb") as out:
        out.write(buffer.getvalue())


CONFERENCES = [
    (0, "Main Board"),
    (1, "General Chat"),
    (2, "Art Gallery"),
    (3, "Programming"),
]


def long_tour():
    """The long message: a guide to reading offline, well over three pages."""
    lines = [
        "Hello DEMO USER,",
        "",
        "You asked for the whole story of offline mail, so here it is.  This",
        "message is long on purpose: it fills several screens, so you can try",
        "the keys of the page prompt while you read it.",
        "",
        "  Enter or Y  shows the next page",
        "  S           skips the rest of this message",
        "  N           stops reading and ends the program",
        "",
        "1. WHY OFFLINE?",
        "",
        "Calling a board costs time on the phone line, and the line is shared.",
        "An offline reader lets you fetch all new mail in one short call, read",
        "it at leisure, write your replies, and send them on the next call.",
        "Nobody waits for a free line while you think about your answer.",
        "",
        "2. WHAT IS IN A PACKET?",
        "",
        "A packet is an ordinary archive.  The door program on the board puts",
        "these files in it:",
        "",
        "  MESSAGES.DAT  every new message, in 128-byte blocks",
        "  CONTROL.DAT   the name of the board and its list of conferences",
        "  DOOR.ID       which door made the packet and what it understands",
        "",
        "The first block of MESSAGES.DAT is the packet title.  After it comes",
        "each message: one header block with the date, the names, the subject",
        "and the number of blocks, then the text itself.",
        "",
        "3. REPLIES",
        "",
        "Your answers travel back in a reply packet, named after the board's",
        "ID with the extension REP.  Inside it is one file of the same kind,",
        "ID.MSG, holding one header block and the text of each reply.",
        "",
        "4. CONFERENCES",
        "",
        "A board keeps its mail in conferences, one per topic.  Every header",
        "carries its conference number, shown on the screen as Conf:.  On this",
        "board 0 is the Main Board, 1 General Chat, 2 the Art Gallery and 3",
        "Programming.",
        "",
        "5. PRIVATE AND DELETED MAIL",
        "",
        "A private message is meant for its addressee only; it is marked (PVT)",
        "next to the To: line.  A deleted message is still in the packet, but",
        "its header says D E L E T E D   M E S S A G E in large letters.",
        "",
        "6. TIPS",
        "",
        "  - Fetch often; small packets are quick to read.",
        "  - Quote only what you answer.  Long quotes cost everyone time.",
        "  - Keep the subject when you reply, so others can follow the thread.",
        "  - Write your reply offline, then read it again before you send it.",
        "  - Keep a copy of a packet until the board has taken your replies.",
        "",
        "7. WHEN SOMETHING GOES WRONG",
        "",
        "If a packet will not open, check that the archiver programs are on",
        "your path and that COMSPEC names the command interpreter.  The manual",
        "lists every message the reader can write and what to do about it.",
        "",
        "That is all.  Press Enter at the prompt below to go on to the next",
        "message, or B to see the one before.",
        "",
        "Happy reading,",
        "  the Sysop",
    ]
    assert len(lines) >= 60
    return lines


def box(rows, double=True):
    """A frame around rows of text, in code page 437 line characters."""
    width = max(len(row) for row in rows if row is not None) + 2
    if double:
        h, v, tl, tr, bl, br = "\u2550", "\u2551", "\u2554", "\u2557", "\u255a", "\u255d"
    else:
        h, v, tl, tr, bl, br = "\u2500", "\u2502", "\u250c", "\u2510", "\u2514", "\u2518"
    out = ["    " + tl + h * width + tr]
    for row in rows:
        if row is None:   # a dividing line across the frame
            out.append("    \u2560" + h * width + "\u2563")
        else:
            out.append("    " + v + " " + row.ljust(width - 2) + " " + v)
    out.append("    " + bl + h * width + br)
    return out


def art_lines():
    return [
        "Here is the board's new logo, drawn with the line characters of the",
        "PC character set.  It should look like a closed frame on your screen.",
        "",
    ] + box([
        "  THE LIGHTHOUSE  BBS",
        "  \u2591\u2592\u2593\u2588 always on \u2588\u2593\u2592\u2591",
        None,
        "  Mail \u2502 Files \u2502 Games",
    ]) + [
        "",
        "And a small single-line box:",
        "",
    ] + box(["\u00ab hi! \u00bb"], double=False) + [
        "",
        "Comments welcome!",
    ]


ESC = "\x1b"


def sgr(codes):
    """An ANSI colour code: ESC [ codes m."""
    return ESC + "[" + codes + "m"


def colour_lines():
    """A message drawn in ANSI colours, as board users wrote them."""
    names = ["red", "green", "yellow", "blue", "magenta", "cyan", "white"]
    plain = " ".join(sgr(str(31 + i)) + name for i, name in enumerate(names)) + sgr("0")
    bright = " ".join(sgr("1;" + str(31 + i)) + name for i, name in enumerate(names)) + sgr("0")
    return [
        "The logo again, this time in the board's colours.  With ANSI=ON in",
        "QMAIL.CFG you see them; without it every code shows as it stands.",
        "",
        "    " + sgr("1;33;44") + " \u2591\u2592\u2593 THE LIGHTHOUSE BBS \u2593\u2592\u2591 " + sgr("0"),
        "    " + sgr("36") + "always on, " + sgr("1;37;41") + " 24 hours " + sgr("0") + sgr("36") + " a day" + sgr("0"),
        "",
        "The colours: " + plain,
        "Bright:      " + bright,
        "And " + sgr("7") + " reverse " + sgr("27") + ", " + sgr("5") + "blinking" + sgr("25") + " and "
        + sgr("4") + "plain" + sgr("0") + " text.",
        "",
        "-- Ray",
    ]


QWK_MESSAGES = [
    dict(number=101, conf=0, date="03-14-94", time="08:02", to="ALL",
         from_="SYSOP", subject="Welcome to offline mail",
         lines=["Welcome to The Lighthouse BBS!",
                "",
                "This packet holds thirteen messages from four conferences.  Read",
                "them at your own pace; the phone line is already free again.",
                "",
                "The next message is a long one; it shows how paging works."]),
    dict(number=102, conf=0, date="03-14-94", time="08:15", to=USER,
         from_="SYSOP", subject="A guide to offline mail", ref=101,
         lines=long_tour()),
    dict(number=103, conf=1, date="03-13-94", time="19:47", to="ALL",
         from_="MARGARET HOLLOWAY", subject="First packet!",
         lines=["I just fetched my first packet and it took less than a minute.",
                "Reading everything at the kitchen table is so much nicer than",
                "watching the clock on a long-distance call.",
                "",
                "-- Maggie"]),
    dict(number=104, conf=1, date="03-13-94", time="20:10", to=USER,
         from_="TOM BRANDT", subject="Saturday meeting", private=True,
         lines=["Hi,",
                "",
                "this one is just for you: the user meeting on Saturday moved",
                "to the library, room 2, at three o'clock.  Bring your modem",
                "questions; Ellen will bring coffee.",
                "",
                "Tom"]),
    dict(number=105, conf=1, date="03-13-94", time="22:31", to="ALL",
         from_="TOM BRANDT", subject="Oops, wrong conference", deleted=True,
         lines=["(This message was posted in the wrong place and deleted by",
                "its author.  A deleted message stays in the packet, marked.)"]),
    dict(number=106, conf=1, date="03-14-94", time="07:55", to="TOM BRANDT",
         from_="ELLEN OKAFOR", subject="Coffee on Saturday", ref=104,
         lines=[], count=1),
    dict(number=107, conf=2, date="03-12-94", time="16:20", to="ALL",
         from_="RAY DUBOIS", subject="New board logo",
         lines=art_lines()),
    dict(number=108, conf=2, date="03-13-94", time="09:05", to="RAY DUBOIS",
         from_="MARGARET HOLLOWAY", subject="Re: New board logo", ref=107,
         lines=["Lovely frame, Ray.  The double lines came out just right on my",
                "screen.  Could you add a little lighthouse on the left?"]),
    dict(number=109, conf=3, date="03-11-94", time="23:40", to="ALL",
         from_="ELLEN OKAFOR", subject="Reading the blocks",
         lines=["A question for the programmers: the message file is read in",
                "blocks of 128 bytes, and the header says how many blocks a",
                "message takes, counting the header itself.  So a message of",
                "one block has no text at all - just a header.  There is one in",
                "General Chat tonight, if you want to see what it looks like."]),
    dict(number=110, conf=3, date="03-12-94", time="10:12", to="ELLEN OKAFOR",
         from_="RAY DUBOIS", subject="Re: Reading the blocks", ref=109,
         lines=["Right.  And a line of text ends with the byte E3 hex, not with",
                "a carriage return, so lines can run across block boundaries.",
                "The last block is padded with spaces."]),
    dict(number=111, conf=0, date="03-14-94", time="08:30", to="ALL",
         from_="SYSOP", subject="New hours for the board",
         lines=["From Monday the board answers around the clock on both lines.",
                "Line 2 is kept free for mail-only callers between 6 and 8 pm."]),
    dict(number=112, conf=0, date="03-14-94", time="08:45", to=USER,
         from_="SYSOP", subject="How to send replies",
         lines=["When you have written your replies, your reader packs them as",
                "LIGHTHSE.REP.  Upload it on your next call and the door will",
                "post them in the right conferences.",
                "",
                "Thank you for trying offline mail!"]),
    dict(number=113, conf=2, date="03-14-94", time="09:20", to="ALL",
         from_="RAY DUBOIS", subject="The logo in colour",
         lines=colour_lines()),
]

REP_MESSAGES = [
    dict(conf=1, date="03-14-94", time="21:05", to="MARGARET HOLLOWAY",
         from_=USER, subject="Re: First packet!", ref=103,
         lines=["Same here, Maggie - mine took forty seconds.  Now I read the",
                "mail with breakfast instead of at midnight."]),
    dict(conf=1, date="03-14-94", time="21:12", to="TOM BRANDT",
         from_=USER, subject="Re: Saturday meeting", ref=104, private=True,
         lines=["Thanks Tom, I'll be there at three.",
                "",
                "Could you bring the spare null-modem cable?"]),
    dict(conf=3, date="03-14-94", time="21:20", to="RAY DUBOIS",
         from_=USER, subject="Re: Reading the blocks", ref=110,
         lines=["So the count is text, not a binary number?  That explains why",
                "my hex viewer showed digits in the middle of the header."]),
]

def control_dat(board, phone, number_and_id, when, messages, conferences):
    """The lines of CONTROL.DAT: the board, the packet, its conferences."""
    return [
        board,
        "Harbour Town, ME",
        phone,
        "Pat Keeler, Sysop",
        number_and_id,
        when,
        USER,
        "",
        "0",
        str(len(messages)),
        str(len(conferences) - 1),
    ] + [line for number, name in conferences for line in (str(number), name)] + [
        "HELLO",
        "NEWS",
        "GOODBYE",
    ]


CONTROL_DAT = control_dat(BOARD, "207-555-0142", "01234," + BOARD_ID, "03-14-1994,21:30:00",
                          QWK_MESSAGES, CONFERENCES)

DOOR_ID = [
    "DOOR = QMAIL",
    "VERSION = 4.00",
    "SYSTEM = Lighthouse Mail System 1.2",
    "CONTROLNAME = QMAIL",
    "CONTROLTYPE = ADD",
    "CONTROLTYPE = DROP",
    "CONTROLTYPE = REQUEST",
    "RECEIPT",
    "MIXEDCASE = YES",
    "FIDOTAG = NO",
]


def with_from(messages):
    """The tables say from_ (from is a keyword); the block builder says from."""
    return [dict(m, **{"from": m["from_"]}) for m in messages]


def standard_header_block(count, msg):
    """One QWK header block in the standard layout, as boards write it today."""
    block = bytearray(b" " * BLOCK)
    block[0] = ord("*") if msg.get("private", False) else ord(" ")
    block[1:8] = field(str(msg["number"]), 7)
    block[8:16] = field(msg["date"], 8)
    block[16:21] = field(msg["time"], 5)
    block[21:46] = field(msg["to"], 25)
    block[46:71] = field(msg["from"], 25)
    block[71:96] = field(msg["subject"], 25)
    block[108:116] = field(str(msg["ref"]) if msg.get("ref") else "", 8)
    block[116:122] = str(count).rjust(6).encode("ascii")   # right-aligned
    block[122] = DELETED if msg.get("deleted") else ACTIVE
    block[123:125] = msg["conf"].to_bytes(2, "little")
    return bytes(block)


def standard_message_file(title, messages):
    """Block 0, then the messages with standard-layout headers."""
    out = [field(title, BLOCK)]
    for msg in messages:
        body = body_blocks(msg["lines"]) if msg["lines"] else b""
        out.append(standard_header_block(1 + len(body) // BLOCK, msg))
        out.append(body)
    return b"".join(out)


STD_BOARD = "Harbour Lights Online"
STD_BOARD_ID = "HLONLINE"

STD_CONFERENCES = [
    (0, "Main"),
    (300, "Retro Computing"),
    (2001, "Offline Readers"),
]


def reader_notes():
    """A message of more than ten blocks, so its count takes two digits. No
    digit in it, so that a body block read as a header in the default layout
    finds no count either."""
    words = ["one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"]
    lines = ["Some lines of text, so that this message spans many blocks:", ""]
    for tens in ["", "twenty-", "thirty-", "forty-"]:
        for word in words:
            lines.append("  line %s%s of a longer message, to fill the blocks" % (tens, word))
    lines += ["", "The block count of this message has two digits."]
    return lines


# Fields longer than the header's 25 characters, given whole on the first
# lines of the body (QWKE=ON shows them in the header).
WHOLE_SUBJECT = "Just for you, and a subject longer than the header holds"
WHOLE_FROM = "ELLEN OKAFOR-LINDQVIST, RETRO CLUB"

STD_MESSAGES = [
    dict(number=204811, conf=2001, date="05-26-25", time="09:00", to="ALL",
         from_="SYSOP", subject="Headers of today",
         lines=["This packet comes from a board of today.  Its headers keep the",
                "block count, the conference and the private mark where current",
                "board software puts them.  Conferences go up to 65535: this one",
                "is 2001.",
                "",
                "Your reader finds out by itself which layout a packet has with",
                "the line LAYOUT=AUTO in its QMAIL.CFG: it counts the messages",
                "both ways and takes the way that finds more."]),
    dict(number=204812, conf=2001, date="05-26-25", time="09:12", to=USER,
         from_="SYSOP", subject=WHOLE_SUBJECT[:25], ref=204811, private=True,
         lines=["Subject: " + WHOLE_SUBJECT,"A private message: its status byte is \"*\".  The reference to",
                "the message before takes eight characters here."]),
    dict(number=204813, conf=300, date="05-26-25", time="10:30", to="ALL",
         from_=WHOLE_FROM[:25], subject="A long one", lines=["From: " + WHOLE_FROM] + reader_notes()),
    dict(number=204814, conf=0, date="05-26-25", time="11:45", to="ALL",
         from_="RAY DUBOIS", subject="Posted by mistake", deleted=True,
         lines=["(Deleted by its author.)"]),
]

STD_CONTROL_DAT = control_dat(STD_BOARD, "207-555-0199", "04321," + STD_BOARD_ID,
                              "05-26-2025,12:00:00", STD_MESSAGES, STD_CONFERENCES)


def main():
    here = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    qwk = message_file("QWK", "Produced by Lighthouse Mail for " + USER,
                       with_from(QWK_MESSAGES))
    write_zip(os.path.join(here, "DEMO.QWK"), [
        ("CONTROL.DAT", crlf_lines(CONTROL_DAT)),
        ("DOOR.ID", crlf_lines(DOOR_ID)),
        ("MESSAGES.DAT", qwk),
    ])
    rep = message_file("REP", BOARD_ID, with_from(REP_MESSAGES))
    write_zip(os.path.join(here, "DEMO.REP"), [("DEMO.MSG", rep)])
    std = standard_message_file("Produced by Harbour Lights Online for " + USER,
                                with_from(STD_MESSAGES))
    write_zip(os.path.join(here, "STDDEMO.QWK"), [
        ("CONTROL.DAT", crlf_lines(STD_CONTROL_DAT)),
        ("MESSAGES.DAT", std),
    ])


if __name__ == "__main__":
    main()
