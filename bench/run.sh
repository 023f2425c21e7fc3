#!/usr/bin/env bash
# Reproduces every performance figure of docs/performance.md in one run:
#   1. converting a bare 256 MB message file to text with zib30, against cp
#      and cat of the same file (the archiver is a no-op, so it is not timed);
#   2. pkxarc /R of a 256 MB ZIP packet against unzip -o of the same packet;
#   3. zib30's peak resident memory on 1 MB, 64 MB and 1 GB message files;
#   4. the screen: write() calls and bytes sent to the terminal per key press;
#   5. the micro-benchmarks of header decoding and body rendering.
# Times are medians of several runs with the page cache warm.
#
#   bench/run.sh [--quick] [--runs N] [--build DIR] [--work DIR]
#
# --quick uses small files (a smoke run of a minute); --build names the build
# directory (default build-bench, configured here with -DZIB_BENCH=ON);
# --work the parent of the scratch directory (default /tmp; it needs about
# 3 GB free for the full run). The scratch directory is removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
runs=5
quick=0
work_parent=/tmp
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --runs) runs=$2; shift ;;
    --build) build=$(realpath -m "$2"); shift ;;
    --work) work_parent=$2; shift ;;
    *) echo "usage: $0 [--quick] [--runs N] [--build DIR] [--work DIR]" >&2; exit 2 ;;
  esac
  shift
done

if [ $quick -eq 1 ]; then
  conv_size=16M; zip_size=16M; mem_sizes=(1M 4M 16M); presses=6
  [ "$runs" -gt 3 ] && runs=3
else
  conv_size=256M; zip_size=256M; mem_sizes=(1M 64M 1G); presses=20
fi

# --- tools -------------------------------------------------------------------
"$root/scripts/install-packages.sh" time strace tmux unzip libbenchmark-dev

# --- build -------------------------------------------------------------------
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIB_BENCH=ON -DZIB_TESTS=OFF \
  -DZIB_SANITIZE=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target zib30 zibcmd pkxarc pkarc micro_bench >/dev/null
bin=$build/bin

work=$(mktemp -d "$work_parent/zib-bench.XXXXXX")
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

# --- helpers -----------------------------------------------------------------
gen() { python3 "$root/bench/make_packet.py" "$@"; }

# Runs the command with no controlling terminal (so nothing is drawn on the
# terminal the benchmark was started from) and prints its wall time in ms.
timed() {
  local t0 t1
  t0=$(date +%s%N)
  setsid -w "$@" </dev/null >/dev/null || { echo "failed: $*" >&2; exit 1; }
  t1=$(date +%s%N)
  awk -v d=$((t1 - t0)) 'BEGIN { printf "%.1f\n", d / 1e6 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# verdict VALUE OP LIMIT, OP one of <= <: "met" or "MISSED".
verdict() {
  if awk -v a="$1" -v op="$2" -v b="$3" 'BEGIN { exit !(op == "<=" ? a + 0 <= b + 0 : a + 0 < b + 0) }'
  then echo "met"; else echo "MISSED"; fi
}

summary=()
note() { summary+=("$1"); echo "$1"; }

echo "== machine"
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
echo "nproc: $(nproc)   CPU: $cpu"
echo "kernel: $(uname -r)   file system of $work_parent: $(findmnt -n -o FSTYPE -T "$work_parent" || echo '?')"
echo "runs per figure: $runs (median)"

# --- 1. file conversion ------------------------------------------------------
echo
echo "== 1. converting a bare $conv_size message file (zib30 X.QWK OUT.TXT)"
mkdir -p "$work/conv"
cd "$work/conv"
gen --size "$conv_size" --dat "$work/MSG.DAT" --zip "$work/PACKET.QWK"
printf 'PKXARC=TRUE\r\n' > QMAIL.CFG
: > X.QWK
export COMSPEC=$bin/zibcmd PATH=/usr/bin:/bin
cat "$work/MSG.DAT" > /dev/null   # page cache warm
zib=() cpt=() catt=()
for i in $(seq "$runs"); do
  rm -f OUT.TXT COPY.DAT CAT.DAT
  ln -f "$work/MSG.DAT" MESSAGES.DAT
  zib+=("$(timed "$bin/zib30" X.QWK OUT.TXT)")
  if [ -e MESSAGES.DAT ]; then echo "zib30 left MESSAGES.DAT behind" >&2; exit 1; fi
  [ "$i" -eq 1 ] && out_size=$(stat -c %s OUT.TXT)
  cpt+=("$(timed cp --reflink=never "$work/MSG.DAT" COPY.DAT)")
  catt+=("$(timed sh -c 'cat "$1" > CAT.DAT' sh "$work/MSG.DAT")")
done
rm -f OUT.TXT COPY.DAT CAT.DAT
zib_ms=$(printf '%s\n' "${zib[@]}" | median)
cp_ms=$(printf '%s\n' "${cpt[@]}" | median)
cat_ms=$(printf '%s\n' "${catt[@]}" | median)
echo "zib30 runs (ms): ${zib[*]}"
echo "cp    runs (ms): ${cpt[*]}"
echo "cat   runs (ms): ${catt[*]}"
echo "input $(stat -c %s "$work/MSG.DAT") bytes, text output $out_size bytes"
r_cp=$(ratio "$zib_ms" "$cp_ms")
r_cat=$(ratio "$zib_ms" "$cat_ms")
note "conversion: zib30 $zib_ms ms, cp $cp_ms ms, cat $cat_ms ms; zib30/cp = $r_cp, zib30/cat = $r_cat (goal zib30/cp <= 1.5: $(verdict "$r_cp" "<=" 1.5))"

# --- 2. extraction -----------------------------------------------------------
echo
echo "== 2. extracting MESSAGES.DAT from a $zip_size ZIP packet"
if [ "$zip_size" != "$conv_size" ]; then
  gen --size "$zip_size" --dat "$work/MSG.DAT" --zip "$work/PACKET.QWK"
fi
mkdir -p "$work/zip"
cd "$work/zip"
cat "$work/PACKET.QWK" > /dev/null
echo "packet $(stat -c %s "$work/PACKET.QWK") bytes"
pk=() uz=()
for i in $(seq "$runs"); do
  rm -f MESSAGES.DAT
  pk+=("$(timed "$bin/pkxarc" /R "$work/PACKET.QWK" MESSAGES.DAT)")
  if [ "$i" -eq 1 ] && ! cmp -s MESSAGES.DAT "$work/MSG.DAT"; then
    echo "pkxarc extracted something else than the message file" >&2; exit 1
  fi
  rm -f MESSAGES.DAT
  uz+=("$(timed unzip -o -q "$work/PACKET.QWK" MESSAGES.DAT)")
done
rm -f MESSAGES.DAT
pk_ms=$(printf '%s\n' "${pk[@]}" | median)
uz_ms=$(printf '%s\n' "${uz[@]}" | median)
echo "pkxarc runs (ms): ${pk[*]}"
echo "unzip  runs (ms): ${uz[*]}"
r_pk=$(ratio "$pk_ms" "$uz_ms")
note "extraction: pkxarc $pk_ms ms, unzip $uz_ms ms; pkxarc/unzip = $r_pk (goal <= 1.0: $(verdict "$r_pk" "<=" 1.0))"

# --- 3. peak memory ----------------------------------------------------------
echo
echo "== 3. peak resident memory of zib30 (/usr/bin/time -v)"
mkdir -p "$work/mem"
cd "$work/mem"
printf 'PKXARC=TRUE\r\n' > QMAIL.CFG
: > X.QWK
rss=()
for size in "${mem_sizes[@]}"; do
  gen --size "$size" --dat "$work/MEM.DAT"
  cat "$work/MEM.DAT" > /dev/null
  each=()
  for i in 1 2 3; do
    rm -f OUT.TXT
    ln -f "$work/MEM.DAT" MESSAGES.DAT
    setsid -w /usr/bin/time -v -o time.txt "$bin/zib30" X.QWK OUT.TXT </dev/null >/dev/null
    each+=("$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' time.txt)")
  done
  kb=$(printf '%s\n' "${each[@]}" | median)
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' time.txt)
  echo "$size: peak RSS median $kb KB of ${each[*]} (wall $secs, output $(stat -c %s OUT.TXT) bytes)"
  rss+=("$kb")
  rm -f OUT.TXT MESSAGES.DAT "$work/MEM.DAT"
done
min_kb=$(printf '%s\n' "${rss[@]}" | sort -n | head -1)
max_kb=$(printf '%s\n' "${rss[@]}" | sort -n | tail -1)
spread=$((max_kb - min_kb))
note "memory: peak RSS ${rss[*]} KB for ${mem_sizes[*]}; spread $spread KB (goal <= 300 KB: $(verdict "$spread" "<=" 300)), largest $max_kb KB (goal < 4096 KB: $(verdict "$max_kb" "<" 4096))"

# --- 4. the screen -----------------------------------------------------------
echo
echo "== 4. the screen: zib30 in tmux at 80x25 under strace, $presses presses of Enter"
mkdir -p "$work/screen"
gen --size 4M --seed 77 --zip "$work/screen/SCREEN.QWK"
probe=$(python3 "$root/bench/screen_probe.py" --bin "$bin" --packet "$work/screen/SCREEN.QWK" \
        --presses "$presses")
echo "$probe"
line=$(grep '^SCREEN ' <<<"$probe")
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$line"; }
mw=$(field max_writes); mb=$(field median_bytes); xb=$(field max_bytes)
mv=$(field median_visible); xr=$(field max_bytes_per_visible); mr=$(field median_bytes_per_visible)
note "screen: per key press at most $mw write(s) (goal <= 1: $(verdict "$mw" "<=" 1)); median $mb bytes, max $xb bytes = $(ratio "$mb" 2000) / $(ratio "$xb" 2000) of the 2000 cells; median $mv visible characters per page, bytes/visible median $mr, max $xr (goal <= 2: $(verdict "$xr" "<=" 2))"

# --- 5. micro-benchmarks -----------------------------------------------------
echo
echo "== 5. micro-benchmarks"
reps=$([ $quick -eq 1 ] && echo 1 || echo 5)
"$build/bench/micro_bench" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  $([ $quick -eq 1 ] && echo --benchmark_min_time=0.05)

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
