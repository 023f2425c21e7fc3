#!/usr/bin/env bash
# Sets up, builds, and opens the bundled demo packet: on the screen when
# there is a terminal, otherwise converted to a text file that is shown.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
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
  cat DEMO.TXT
fi
