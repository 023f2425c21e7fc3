#!/usr/bin/env python3
"""Measures what one page costs on the terminal.

Runs zib30 on a packet in a private tmux server at 80x25 under
`strace -f -y -e trace=read,write`, presses Enter a number of times (each
time waiting, by polling capture-pane, until the screen has changed and a
paging prompt stands on it again), then N to end the run. The strace log is
then split at every key read from the terminal: the writes that zib30 sends
to the terminal after one key and before the next read are what that key
press cost. Prints one line per key press and a summary line:

    SCREEN presses=P max_writes=W median_writes=W median_bytes=B max_bytes=B
           median_visible=V cells=C size=WxH

where C is the number of screen cells the terminal shows (2000 at 80x25,
1920 at 80x24).

Standard library only.

    bench/screen_probe.py --bin build/bin --packet /tmp/w/SCREEN.QWK --presses 20 [--size 80x24]
"""

import argparse
import os
import re
import shlex
import statistics
import subprocess
import sys
import time

TTY = re.compile(r"^(\d+)\s+(read|write)\((\d+)</dev/(?:pts/\d+|tty\w*)>")
RESUMED = re.compile(r"^(\d+)\s+<\.\.\. (read|write) resumed>")
RESULT = re.compile(r"=\s+(-?\d+)")


class Tmux:
    def __init__(self, socket):
        self.socket = socket

    def run(self, *args, check=True):
        done = subprocess.run(["tmux", "-L", self.socket] + list(args),
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, check=check)
        return done.stdout

    def screen(self):
        return self.run("capture-pane", "-p", "-t", "0", check=False)


def wait_until(test, limit, what):
    """Polls test() until it is true; gives up after limit seconds."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = test()
        if value:
            return value
        time.sleep(0.03)
    raise SystemExit("screen_probe: timed out waiting for " + what)


def visible(screen):
    return sum(1 for ch in screen if not ch.isspace())


def parse_log(path, tty_only=True):
    """Per key read from the terminal: (writes, bytes) sent after it.

    Index 0 holds what was sent before the first key (the first screen)."""
    lines = open(path, encoding="utf-8", errors="replace").read().splitlines()
    if not lines:
        raise SystemExit("screen_probe: empty strace log")
    main_pid = lines[0].split()[0]
    pending = {}      # pid -> (call, is_tty) of an unfinished call
    segments = [[0, 0]]
    for line in lines:
        parts = line.split(None, 1)
        if len(parts) < 2 or parts[0] != main_pid:
            continue
        m = TTY.match(line)
        call = None
        if m:
            call = m.group(2)
            if "<unfinished ...>" in line:
                pending[main_pid] = call
                continue
        else:
            r = RESUMED.match(line)
            if r and main_pid in pending:
                call = pending.pop(main_pid)
            else:
                continue
        res = RESULT.search(line.rsplit(")", 1)[-1] if ")" in line else line)
        value = int(res.group(1)) if res else -1
        if call == "read":
            if value > 0:
                segments.append([0, 0])
        else:
            segments[-1][0] += 1
            if value > 0:
                segments[-1][1] += value
    return segments


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="directory of zib30, zibcmd, pkxarc")
    parser.add_argument("--packet", required=True, help="a QWK packet (ZIP)")
    parser.add_argument("--presses", type=int, default=20)
    parser.add_argument("--log", help="keep the strace log here")
    parser.add_argument("--size", default="80x25", help="the terminal's columns x rows")
    args = parser.parse_args()
    columns, rows = (int(n) for n in args.size.split("x"))
    cells = min(columns, 80) * min(rows, 25)

    bindir = os.path.abspath(args.bin)
    packet = os.path.abspath(args.packet)
    work = os.path.dirname(packet)
    log = os.path.abspath(args.log or os.path.join(work, "screen.strace"))
    done_file = os.path.join(work, ".exit")
    if os.path.exists(done_file):
        os.remove(done_file)

    tmux = Tmux("zib-bench-%d" % os.getpid())
    inner = ("export LANG=C.UTF-8 LC_ALL=C.UTF-8 COMSPEC=%s; cd %s || exit 1; "
             "strace -f -y -s 0 -e trace=read,write -o %s %s %s; "
             "echo $? > .exit.tmp; mv .exit.tmp .exit; exec sleep 100000") % (
                 shlex.quote(os.path.join(bindir, "zibcmd")), shlex.quote(work),
                 shlex.quote(log), shlex.quote(os.path.join(bindir, "zib30")),
                 shlex.quote(os.path.basename(packet)))
    try:
        # The pane is 80x25 only once the status line is off, so the program
        # is started after that: no resize reaches it while it is measured.
        tmux.run("-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25",
                 "exec sleep 100000")
        tmux.run("set-option", "-g", "status", "off")
        wait_until(lambda: tmux.run("display-message", "-p", "-t", "0",
                                    "#{pane_width}x#{pane_height}").strip() == "80x25",
                   10, "an 80x25 pane")
        tmux.run("respawn-pane", "-k", "-t", "0", "/bin/sh -c " + shlex.quote(inner))

        # The banner waits for a key first; that key brings the first page.
        screen = wait_until(lambda: (lambda s: s if "Press any key" in s or "More [" in s
                                     else None)(tmux.screen()),
                            60, "the banner")
        early_keys = 0
        if "More [" not in screen:
            before = screen
            tmux.run("send-keys", "-t", "0", "Enter")
            early_keys = 1
            screen = wait_until(
                lambda: (lambda s: s if s != before and "More [" in s else None)(tmux.screen()),
                60, "the first paging prompt")
        shown = [visible(screen)]
        for _ in range(args.presses):
            before = screen
            tmux.run("send-keys", "-t", "0", "Enter")
            screen = wait_until(
                lambda: (lambda s: s if s != before and "More [" in s else None)(tmux.screen()),
                30, "the next page")
            shown.append(visible(screen))
        tmux.run("send-keys", "-t", "0", "n")
        wait_until(lambda: os.path.exists(done_file), 30, "the end of the run")
        code = open(done_file).read().strip()
        if code != "0":
            raise SystemExit("screen_probe: zib30 ended with exit code " + code)
    finally:
        tmux.run("kill-server", check=False)
        # kill-server leaves the socket file behind.
        socket_file = os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"),
                                   "tmux-%d" % os.getuid(), tmux.socket)
        if os.path.exists(socket_file):
            os.remove(socket_file)

    segments = parse_log(log)
    # Segment 0 is the banner, then one per key: the key that leaves the
    # banner, the measured presses, and the final N (left out).
    pages = segments[1 + early_keys:1 + early_keys + args.presses]
    if len(pages) < args.presses:
        raise SystemExit("screen_probe: the log holds %d key reads, expected %d"
                         % (len(segments) - 1, early_keys + args.presses + 1))
    for i in range(early_keys + 1):
        print("%s: %d write(s), %d bytes" % ("banner" if i < early_keys else "first page",
                                             segments[i][0], segments[i][1]))
    print("first page: %d visible characters" % shown[0])
    for i, (writes, size) in enumerate(pages, 1):
        print("press %2d: %d write(s), %5d bytes, %4d visible characters on the page"
              % (i, writes, size, shown[i]))
    writes = [p[0] for p in pages]
    sizes = [p[1] for p in pages]
    ratios = [p[1] / max(1, shown[i]) for i, p in enumerate(pages, 1)]
    print("SCREEN presses=%d max_writes=%d median_writes=%g median_bytes=%g "
          "max_bytes=%d median_visible=%g max_bytes_per_visible=%.2f "
          "median_bytes_per_visible=%.2f cells=%d size=%s"
          % (len(pages), max(writes), statistics.median(writes),
             statistics.median(sizes), max(sizes), statistics.median(shown[1:]),
             max(ratios), statistics.median(ratios), cells, args.size))
    return 0


if __name__ == "__main__":
    sys.exit(main())
