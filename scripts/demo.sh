#!/usr/bin/env bash
# Sets up, builds the four programs (the test programs are left to
# scripts/test.sh), and opens the bundled demo packet: on the screen when
# there is a terminal, otherwise converted to a text file that is shown.
# The file keeps the PC character set (code page 437) as zib30 wrote it;
# what is shown of it is turned into UTF-8 (iconv, from Debian's libc), so
# the frame art reads right on a UTF-8 terminal or log.
set -euo pipefail
cd "$(dirname "$0")/.."
ZIB_TARGETS="zib30 zibcmd pkxarc pkarc" scripts/setup.sh build
bin=$PWD/build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp demo/DEMO.QWK "$work/"
cd "$work"
export COMSPEC=$bin/zibcmd
if [ -t 0 ] && [ -t 1 ] && { : </dev/tty; } 2>/dev/null; then
  "$bin/zib30" DEMO.QWK
else
  "$bin/zib30" DEMO.QWK DEMO.TXT
  if command -v iconv >/dev/null; then
    iconv -f CP437 -t UTF-8 DEMO.TXT
  else
    cat DEMO.TXT
  fi
fi
