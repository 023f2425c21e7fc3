#!/usr/bin/env bash
# Reproduces every performance figure of docs/performance.md in one run:
#   1. the whole job as a user waits for it, zib30 PACKET.QWK OUT.TXT
#      (extraction through zibcmd and pkxarc, conversion, deletion), against
#      unzip -p of the message file to /dev/null; pkxarc /R alone against the
#      same unzip -p; pkxarc's write sizes;
#   1b. the whole job with LAYOUT=AUTO against the same job without it;
#   1c. the small packets most boards send: the whole job on a 1 KB message
#      file against unzip -o alone, and on a 1 MB one against unzip -p;
#   1d. ARC, ARJ and LHA packets: pkxarc /R against the tool alone (arc x,
#      arj e, lha x), pkxarc's peak memory on each;
#   2. converting a bare message file (the archiver a no-op) with zib30,
#      against cp --reflink=never and against bench/floor.c, for the mixed
#      packet, one-line messages and long messages; the mixed one with
#      TEXT=UTF-8 against today's output; the output's write sizes;
#      then 1 GB to a file and to /dev/null (see below);
#   3. peak resident memory of zib30 and of pkxarc from 1 MB to 1 GB;
#   4. the screen: write() calls and bytes sent to the terminal per key press,
#      at 80x25 and at 80x24;
#   5. the micro-benchmarks of header decoding and body rendering.
# The programs compared in a figure run in turn within every round (one
# alternating run), each after a sync, page cache warm, the order turned by
# one each round so that each program comes first equally often (so
# the rounds a multiple of the 3 programs of a figure: --runs is rounded up);
# times are medians.
# Every goal is checked and the summary says met or MISSED.
#
# A figure of a few milliseconds is timed as a loop of many runs in one
# shell, so that starting the timer costs nothing against it.
#
#   bench/run.sh [--quick] [--runs N] [--build DIR] [--work DIR]
#
# --quick uses small files (a smoke run of a minute); --build names the build
# directory (default build-bench, configured here with -DZIB_BENCH=ON);
# --work the parent of the scratch directory (default /tmp; it needs about
# 4 GB free for the full run). The scratch directory is removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
runs=21  # 9 left the medians moving by up to 10 % between runs on a shared machine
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
  size=16M; mem_sizes=(1M 4M 16M); mem_runs=3; presses=6; tool_size=4M; big_size=32M; loops=20
  [ "$runs" -gt 3 ] && runs=3
else
  size=256M; mem_sizes=(1M 64M 1G); mem_runs=5; presses=20; tool_size=64M; big_size=1G; loops=100
fi
# Each figure compares 3 programs whose order turns every round (in_turn):
# whole turns only, so that each comes first equally often.
runs=$(((runs + 2) / 3 * 3))

# --- tools -------------------------------------------------------------------
"$root/scripts/install-packages.sh" time strace tmux unzip zip arc arj lhasa libbenchmark-dev gcc libc-bin

# --- build -------------------------------------------------------------------
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIB_BENCH=ON -DZIB_TESTS=OFF \
  -DZIB_SANITIZE=OFF >/dev/null
cmake --build "$build" -j6 --target zib30 zibcmd pkxarc pkarc micro_bench floor >/dev/null
bin=$build/bin
floor=$build/bench/floor

work=$(mktemp -d "$work_parent/zib-bench.XXXXXX")
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

# --- helpers -----------------------------------------------------------------
gen() { python3 "$root/bench/make_packet.py" "$@"; }

# Runs the command with no controlling terminal (so nothing is drawn on the
# terminal the benchmark was started from) and prints its wall time in ms.
# The sync first lets no earlier run's writeback fall into this one.
timed() {
  local t0 t1
  sync
  t0=$(date +%s%N)
  setsid -w "$@" </dev/null >/dev/null || { echo "failed: $*" >&2; exit 1; }
  t1=$(date +%s%N)
  awk -v d=$((t1 - t0)) 'BEGIN { printf "%.1f\n", d / 1e6 }'
}

# timed_loop N COMMAND...: the command run N times in one shell with no
# controlling terminal; prints the wall time of one run in ms.
timed_loop() {
  local n=$1 t0 t1
  shift
  sync
  t0=$(date +%s%N)
  setsid -w bash -c 'n=$1; shift; for ((k = 0; k < n; k++)); do "$@" </dev/null >/dev/null || exit 1; done' \
    _ "$n" "$@" || { echo "failed: $*" >&2; exit 1; }
  t1=$(date +%s%N)
  awk -v d=$((t1 - t0)) -v n="$n" 'BEGIN { printf "%.3f\n", d / 1e6 / n }'
}

# spread VALUES...: the lowest and highest, as "low-high".
spread() { printf '%s\n' "$@" | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }'; }
# ratios A B: the ratio of each pair of runs (same round), as "low-high".
ratios() {
  local -n as=$1 bs=$2
  local k out=()
  for k in "${!as[@]}"; do out+=("$(ratio "${as[$k]}" "${bs[$k]}")"); done
  spread "${out[@]}"
}

# in_turn ROUND STEP...: runs the steps of one round, the order turned by one
# step each round (round 1 starts with the first, round 2 with the second...),
# so that over the rounds every program is timed first, second and last
# equally often and none always gets the machine as the previous round left it.
in_turn() {
  local round=$1 n k
  shift
  n=$#
  local steps=("$@")
  for ((k = 0; k < n; k++)); do
    "${steps[$(((round - 1 + k) % n))]}"
  done
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# verdict VALUE OP LIMIT, OP one of <= <: "met" or "MISSED".
verdict() {
  if awk -v a="$1" -v op="$2" -v b="$3" 'BEGIN { exit !(op == "<=" ? a + 0 <= b + 0 : a + 0 < b + 0) }'
  then echo "met"; else echo "MISSED"; fi
}
# Peak resident set size in KB of one run of the command (/usr/bin/time -v).
peak_kb() {
  setsid -w /usr/bin/time -v -o "$work/time.txt" "$@" </dev/null >/dev/null
  awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/time.txt"
}

summary=()
note() { summary+=("$1"); echo "$1"; }

echo "== machine"
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
vendor=$(grep -m1 'vendor_id' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
family=$(grep -m1 'cpu family' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
model=$(grep -m1 '^model[[:space:]]*:' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
flags=$(grep -m1 '^flags' /proc/cpuinfo)
simd=$(for f in sse2 ssse3 sse4_2 avx2 bmi2 avx512f avx512bw avx512vl avx512_vbmi2; do [[ " $flags " == *" $f "* ]] && printf '%s ' "$f"; done)
virt=$([[ " $flags " == *" hypervisor "* ]] && echo "a virtual machine" || echo "no hypervisor flag")
echo "nproc: $(nproc)   CPU: $cpu ($vendor, family $family, model $model; $virt)"
echo "vector extensions: $simd"
echo "memory: $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
echo "kernel: $(uname -r)   file system of $work_parent: $(findmnt -n -o FSTYPE -T "$work_parent" || echo '?')"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "rounds per figure: $runs (median)"
export COMSPEC=$bin/zibcmd PATH=/usr/bin:/bin

# --- 1. the whole job, and the extraction -----------------------------------
echo
echo "== 1. the whole job: zib30 PACKET.QWK OUT.TXT on a $size message file"
gen --size "$size" --dat "$work/MIXED.DAT" --zip "$work/PACKET.QWK"
mkdir -p "$work/job" "$work/zip"
ln -f "$work/PACKET.QWK" "$work/job/PACKET.QWK"
cat "$work/PACKET.QWK" > /dev/null   # page cache warm
echo "packet $(stat -c %s "$work/PACKET.QWK") bytes, message file $(stat -c %s "$work/MIXED.DAT") bytes"
job=() pk=() uz=()
# Each run's output is deleted as soon as it has been checked: its pages go
# before they are written back, so the next run's sync finds nothing to
# write and no run shares the disk with the writeback of the one before.
job_run() {
  cd "$work/job"
  rm -f OUT.TXT
  job+=("$(timed "$bin/zib30" PACKET.QWK OUT.TXT)")
  if [ -e MESSAGES.DAT ]; then echo "zib30 left MESSAGES.DAT behind" >&2; exit 1; fi
  rm -f OUT.TXT
}
pk_run() {
  cd "$work/zip"
  rm -f MESSAGES.DAT
  pk+=("$(timed "$bin/pkxarc" /R "$work/PACKET.QWK" MESSAGES.DAT)")
  if ! cmp -s MESSAGES.DAT "$work/MIXED.DAT"; then
    echo "pkxarc extracted something else than the message file" >&2; exit 1
  fi
  rm -f MESSAGES.DAT
}
uz_run() { uz+=("$(timed unzip -p "$work/PACKET.QWK" MESSAGES.DAT)"); }
for i in $(seq "$runs"); do
  in_turn "$i" job_run pk_run uz_run
done
rm -f "$work/zip/MESSAGES.DAT"
job_ms=$(printf '%s\n' "${job[@]}" | median)
pk_ms=$(printf '%s\n' "${pk[@]}" | median)
uz_ms=$(printf '%s\n' "${uz[@]}" | median)
echo "zib30 whole job (ms): ${job[*]}"
echo "pkxarc /R       (ms): ${pk[*]}"
echo "unzip -p        (ms): ${uz[*]}"
r_job=$(ratio "$job_ms" "$uz_ms")
r_pk=$(ratio "$pk_ms" "$uz_ms")
note "whole job: zib30 $job_ms ms, unzip -p $uz_ms ms; zib30/unzip = $r_job (goal <= 0.6: $(verdict "$r_job" "<=" 0.6))"
note "extraction: pkxarc $pk_ms ms, unzip -p $uz_ms ms; pkxarc/unzip = $r_pk (goal <= 0.4: $(verdict "$r_pk" "<=" 0.4))"

# --- 1b. LAYOUT=AUTO ----------------------------------------------------------
# The same whole job with LAYOUT=AUTO in QMAIL.CFG: both layouts' messages
# are counted from the header blocks before the walk. The mixed packet is in
# the usual layout, so the output must be the same.
echo
echo "== 1b. the whole job with LAYOUT=AUTO, against the same job without it"
mkdir -p "$work/auto"
ln -f "$work/PACKET.QWK" "$work/auto/PACKET.QWK"
printf 'LAYOUT=AUTO\r\n' > "$work/auto/QMAIL.CFG"
(cd "$work/job" && rm -f OUT.TXT && setsid -w "$bin/zib30" PACKET.QWK OUT.TXT </dev/null >/dev/null)
(cd "$work/auto" && rm -f OUT.TXT && setsid -w "$bin/zib30" PACKET.QWK OUT.TXT </dev/null >/dev/null)
cmp -s "$work/job/OUT.TXT" "$work/auto/OUT.TXT" || { echo "LAYOUT=AUTO wrote another text" >&2; exit 1; }
rm -f "$work/job/OUT.TXT" "$work/auto/OUT.TXT"
plain=() auto=()
plain_run() { cd "$work/job"; rm -f OUT.TXT; plain+=("$(timed "$bin/zib30" PACKET.QWK OUT.TXT)"); rm -f OUT.TXT; }
auto_run() { cd "$work/auto"; rm -f OUT.TXT; auto+=("$(timed "$bin/zib30" PACKET.QWK OUT.TXT)"); rm -f OUT.TXT; }
for i in $(seq "$runs"); do
  in_turn "$i" plain_run auto_run
done
plain_ms=$(printf '%s\n' "${plain[@]}" | median)
auto_ms=$(printf '%s\n' "${auto[@]}" | median)
echo "zib30 whole job          (ms): ${plain[*]}"
echo "zib30 whole job, AUTO    (ms): ${auto[*]}"
r_auto=$(ratio "$auto_ms" "$plain_ms")
note "LAYOUT=AUTO: whole job $auto_ms ms, without it $plain_ms ms; auto/plain = $r_auto (goal <= 1.05: $(verdict "$r_auto" "<=" 1.05))"

# How pkxarc writes the message file: every write but the last a whole
# 256 KiB block (so every one at a 256 KiB-aligned offset).
cd "$work/zip"
rm -f MESSAGES.DAT
setsid -w strace -y -o "$work/pkwrites.txt" -e trace=write,pwrite64 -e signal=none \
  "$bin/pkxarc" /R "$work/PACKET.QWK" MESSAGES.DAT </dev/null >/dev/null
read -r writes odd < <(awk '/^p?write(64)?\([0-9]+<[^>]*MESSAGES\.DAT\.[^>]*>,/ { n++; size = $NF; if (size != 262144) { odd++; last = n } }
  END { printf "%d %d\n", n, odd - (last == n ? 1 : 0) }' "$work/pkwrites.txt")
rm -f MESSAGES.DAT
note "pkxarc writes: $writes write() calls to the message file, $odd of them other than 262144 bytes before the last (goal 0: $(verdict "$odd" "<=" 0))"

# --- 1c. small packets -------------------------------------------------------
# Most packets a board sends are small: what a user waits for there is the
# fixed cost of starting zib30, zibcmd and pkxarc. Each figure is one run's
# time, from a loop of $loops runs (1 KB) or $((loops / 10)) runs (1 MB).
# unzip -o extracts in a directory of its own, so that no run finds a
# message file another program left.
small_packets() {
  local small n r
  for small in 1K 1M; do
    echo
    echo "== 1c. the whole job on a $small message file"
    rm -rf "$work/small$small"
    mkdir -p "$work/small$small/unzip"
    cd "$work/small$small"
    gen --size "$small" --dat "$work/SMALL.DAT" --zip PACKET.QWK
    cp PACKET.QWK unzip/
    n=$loops
    [ "$small" = 1M ] && n=$((loops / 10))
    job=() uzo=() uzp=()
    job_small() { job+=("$(timed_loop "$n" "$bin/zib30" PACKET.QWK OUT.TXT)"); }
    unzip_o() { uzo+=("$(cd unzip && timed_loop "$n" unzip -o -qq PACKET.QWK MESSAGES.DAT)"); }
    unzip_p() { uzp+=("$(timed_loop "$n" unzip -p PACKET.QWK MESSAGES.DAT)"); }
    for i in $(seq "$runs"); do
      in_turn "$i" job_small unzip_o unzip_p
    done
    cmp -s unzip/MESSAGES.DAT "$work/SMALL.DAT" || { echo "unzip extracted something else" >&2; exit 1; }
    [ ! -e MESSAGES.DAT ] || { echo "zib30 left the message file" >&2; exit 1; }
    rm -f unzip/MESSAGES.DAT OUT.TXT
    job_ms=$(printf '%s\n' "${job[@]}" | median)
    uzo_ms=$(printf '%s\n' "${uzo[@]}" | median)
    uzp_ms=$(printf '%s\n' "${uzp[@]}" | median)
    echo "zib30 whole job (ms): ${job[*]}"
    echo "unzip -o        (ms): ${uzo[*]}"
    echo "unzip -p        (ms): ${uzp[*]}"
    if [ "$small" = 1K ]; then
      r=$(ratio "$job_ms" "$uzo_ms")
      note "whole job, 1 KB: zib30 $job_ms ms, unzip -o $uzo_ms ms; zib30/unzip -o = $r, pairs $(ratios job uzo) (goal <= 2: $(verdict "$r" "<=" 2))"
    else
      r=$(ratio "$job_ms" "$uzp_ms")
      note "whole job, 1 MB: zib30 $job_ms ms, unzip -p $uzp_ms ms; zib30/unzip -p = $r, pairs $(ratios job uzp) (goal <= 0.8: $(verdict "$r" "<=" 0.8))"
    fi
    rm -f "$work/SMALL.DAT"
  done
}
small_packets

# --- 1d. ARC, ARJ and LHA ----------------------------------------------------
# pkxarc against the tool alone on a $tool_size message file: ARC and ARJ are
# unpacked by Debian's arc and arj (pkxarc copies the member out, runs the
# tool and checks what it wrote), LHA in-process. LHA packets are written
# stored (-lh0-): no LHA packer is packaged for Debian.
echo
echo "== 1d. ARC, ARJ and LHA packets with a $tool_size message file: pkxarc /R against the tool alone"
mkdir -p "$work/tools"
cd "$work/tools"
gen --size "$tool_size" --dat MESSAGES.DAT
cp MESSAGES.DAT "$work/TOOL.DAT"
arc a PACKET.ARC MESSAGES.DAT </dev/null >/dev/null
arj a PACKET.ARJ MESSAGES.DAT </dev/null >/dev/null
python3 - "$root/tests/tools" MESSAGES.DAT PACKET.LZH <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import make_lha_fixture as lha
table = []
for i in range(256):
    c = i
    for _ in range(8):
        c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
    table.append(c)
def crc16(data):
    crc = 0
    for b in data:
        crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF]
    return crc
lha.crc16 = crc16
data = open(sys.argv[2], "rb").read()
open(sys.argv[3], "wb").write(lha.level1("MESSAGES.DAT", data) + b"\0")
PY
rm -f MESSAGES.DAT
mkdir -p out
declare -A tool_cmd=([ARC]="arc x" [ARJ]="arj e -y" [LZH]="lha x")
declare -A goal_of=([ARC]=1.1 [ARJ]=1.1 [LZH]=)
for kind in ARC ARJ LZH; do
  packet=$work/tools/PACKET.$kind
  cat "$packet" >/dev/null
  pkt=() tool=()
  pk_tool() {
    cd "$work/tools/out"
    rm -f MESSAGES.DAT
    pkt+=("$(timed "$bin/pkxarc" /R "$packet" MESSAGES.DAT)")
    cmp -s MESSAGES.DAT "$work/TOOL.DAT" || { echo "pkxarc extracted something else ($kind)" >&2; exit 1; }
    rm -f MESSAGES.DAT
  }
  tool_alone() {
    cd "$work/tools/out"
    rm -f MESSAGES.DAT messages.dat
    # shellcheck disable=SC2086
    tool+=("$(timed ${tool_cmd[$kind]} "$packet")")
    local out=MESSAGES.DAT
    [ -e "$out" ] || out=messages.dat  # lha writes the names of MS-DOS members in lower case
    cmp -s "$out" "$work/TOOL.DAT" || { echo "${tool_cmd[$kind]} extracted something else" >&2; exit 1; }
    rm -f MESSAGES.DAT messages.dat
  }
  for i in $(seq "$((runs / 3 * 2))"); do
    in_turn "$i" pk_tool tool_alone
  done
  pk_ms=$(printf '%s\n' "${pkt[@]}" | median)
  tool_ms=$(printf '%s\n' "${tool[@]}" | median)
  echo "$kind: packet $(stat -c %s "$packet") bytes"
  echo "  pkxarc /R        (ms): ${pkt[*]}"
  echo "  ${tool_cmd[$kind]} (ms): ${tool[*]}"
  each=()
  for i in $(seq "$mem_runs"); do
    each+=("$(cd "$work/tools/out" && peak_kb "$bin/pkxarc" /R "$packet" MESSAGES.DAT)")
    rm -f "$work/tools/out/MESSAGES.DAT"
  done
  kb=$(printf '%s\n' "${each[@]}" | median)
  r=$(ratio "$pk_ms" "$tool_ms")
  line="$kind: pkxarc $pk_ms ms, ${tool_cmd[$kind]} $tool_ms ms; pkxarc/tool = $r, pairs $(ratios pkt tool)"
  [ -n "${goal_of[$kind]}" ] && line+=" (goal <= ${goal_of[$kind]}: $(verdict "$r" "<=" "${goal_of[$kind]}"))"
  note "$line; pkxarc peak RSS $kb KB (goal <= 6144 KB: $(verdict "$kb" "<=" 6144))"
done
rm -rf "$work/tools" "$work/TOOL.DAT"

# --- 2. the conversion -------------------------------------------------------
echo
echo "== 2. converting a bare $size message file (zib30 X.QWK OUT.TXT, no archiver)"
mkdir -p "$work/conv"
cd "$work/conv"
printf 'PKXARC=TRUE\r\n' > QMAIL.CFG
: > X.QWK
for kind in mixed one-line long; do
  dat=$work/MIXED.DAT
  if [ "$kind" != mixed ]; then
    dat=$work/KIND.DAT
    gen --size "$size" --kind "$kind" --dat "$dat"
  fi
  cat "$dat" > /dev/null
  # Once, untimed: the floor program writes the same text as zib30.
  ln -f "$dat" MESSAGES.DAT
  setsid -w "$bin/zib30" X.QWK OUT.TXT </dev/null >/dev/null
  setsid -w "$floor" "$dat" FLOOR.TXT </dev/null >/dev/null
  out_size=$(stat -c %s OUT.TXT)
  cmp -s OUT.TXT FLOOR.TXT || { echo "the floor program wrote other text than zib30 ($kind)" >&2; exit 1; }
  rm -f OUT.TXT FLOOR.TXT
  zib=() cpt=() flt=()
  # Each output deleted at once, as in the whole job above.
  zib_run() {
    ln -f "$dat" MESSAGES.DAT
    zib+=("$(timed "$bin/zib30" X.QWK OUT.TXT)")
    if [ -e MESSAGES.DAT ]; then echo "zib30 left MESSAGES.DAT behind" >&2; exit 1; fi
    rm -f OUT.TXT
  }
  cp_run() { cpt+=("$(timed cp --reflink=never "$dat" COPY.DAT)"); rm -f COPY.DAT; }
  floor_run() { flt+=("$(timed "$floor" "$dat" FLOOR.TXT)"); rm -f FLOOR.TXT; }
  for i in $(seq "$runs"); do
    in_turn "$i" zib_run cp_run floor_run
  done
  zib_ms=$(printf '%s\n' "${zib[@]}" | median)
  cp_ms=$(printf '%s\n' "${cpt[@]}" | median)
  fl_ms=$(printf '%s\n' "${flt[@]}" | median)
  echo "$kind: input $(stat -c %s "$dat") bytes, text output $out_size bytes (the floor's is the same)"
  echo "  zib30 (ms): ${zib[*]}"
  echo "  cp    (ms): ${cpt[*]}"
  echo "  floor (ms): ${flt[*]}"
  r_cp=$(ratio "$zib_ms" "$cp_ms")
  r_fl=$(ratio "$zib_ms" "$fl_ms")
  r_flcp=$(ratio "$fl_ms" "$cp_ms")
  case $kind in
    mixed) goal=1.35 ;;
    one-line) goal=2 ;;
    *) goal= ;;
  esac
  line="conversion, $kind: zib30 $zib_ms ms, cp $cp_ms ms, floor $fl_ms ms; zib30/cp = $r_cp, zib30/floor = $r_fl, floor/cp = $r_flcp"
  [ -n "$goal" ] && line+=" (goal zib30/cp <= $goal: $(verdict "$r_cp" "<=" "$goal"))"
  note "$line"
done

# TEXT=UTF-8: the mixed message file written for Linux tools (UTF-8, LF line
# ends), against today's file output of the same file and against cp; the
# text checked once against iconv of today's.
echo
echo "== 2b. TEXT=UTF-8 on the mixed $size message file, against today's file output"
mkdir -p "$work/utf8"
printf 'PKXARC=TRUE\r\nTEXT=UTF-8\r\n' > "$work/utf8/QMAIL.CFG"
: > "$work/utf8/X.QWK"
dat=$work/MIXED.DAT
ln -f "$dat" "$work/conv/MESSAGES.DAT"
(cd "$work/conv" && setsid -w "$bin/zib30" X.QWK OUT.TXT </dev/null >/dev/null)
ln -f "$dat" "$work/utf8/MESSAGES.DAT"
(cd "$work/utf8" && setsid -w "$bin/zib30" X.QWK OUT.TXT </dev/null >/dev/null)
tr -d '\r' < "$work/conv/OUT.TXT" | iconv -f CP437 -t UTF-8 | cmp -s - "$work/utf8/OUT.TXT" ||
  { echo "TEXT=UTF-8 wrote other text than iconv makes of today's output" >&2; exit 1; }
utf8_out=$(stat -c %s "$work/utf8/OUT.TXT")
rm -f "$work/conv/OUT.TXT" "$work/utf8/OUT.TXT"
pc=() u8=() cpt=()
pc_run() {
  cd "$work/conv"
  ln -f "$dat" MESSAGES.DAT
  pc+=("$(timed "$bin/zib30" X.QWK OUT.TXT)")
  rm -f OUT.TXT
}
u8_run() {
  cd "$work/utf8"
  ln -f "$dat" MESSAGES.DAT
  u8+=("$(timed "$bin/zib30" X.QWK OUT.TXT)")
  if [ -e MESSAGES.DAT ]; then echo "zib30 left MESSAGES.DAT behind" >&2; exit 1; fi
  rm -f OUT.TXT
}
cp_run() { cpt+=("$(timed cp --reflink=never "$dat" "$work/COPY.DAT")"); rm -f "$work/COPY.DAT"; }
for i in $(seq "$runs"); do
  in_turn "$i" pc_run u8_run cp_run
done
cd "$work/conv"
pc_ms=$(printf '%s\n' "${pc[@]}" | median)
u8_ms=$(printf '%s\n' "${u8[@]}" | median)
cp_ms=$(printf '%s\n' "${cpt[@]}" | median)
echo "text output $utf8_out bytes"
echo "  today's output (ms): ${pc[*]}"
echo "  TEXT=UTF-8     (ms): ${u8[*]}"
echo "  cp             (ms): ${cpt[*]}"
r_u8=$(ratio "$u8_ms" "$pc_ms")
note "TEXT=UTF-8, mixed: zib30 $u8_ms ms, today's file output $pc_ms ms, cp $cp_ms ms; UTF-8/today = $r_u8 (goal <= 1.5: $(verdict "$r_u8" "<=" 1.5))"

# --- 2c. a large conversion, to a file and to /dev/null -------------------
# On a virtual machine that hands out page-cache memory lazily, writing 1 GB
# or more to a file is dominated by the kernel's first touch of each page
# (a dd of the same file takes several times longer the first time than the
# next): the same conversion to /dev/null shows what the program costs.
echo
echo "== 2c. converting a bare $big_size message file, to a file and to /dev/null"
cd "$work/conv"
gen --size "$big_size" --dat "$work/BIG.DAT"
cat "$work/BIG.DAT" > /dev/null
bz=() bzn=() bc=() bcn=()
big_zib() { ln -f "$work/BIG.DAT" MESSAGES.DAT; bz+=("$(timed "$bin/zib30" X.QWK OUT.TXT)"); rm -f OUT.TXT; }
big_zib_null() { ln -f "$work/BIG.DAT" MESSAGES.DAT; bzn+=("$(timed "$bin/zib30" X.QWK /dev/null)"); }
big_cp() { bc+=("$(timed cp --reflink=never "$work/BIG.DAT" COPY.DAT)"); rm -f COPY.DAT; }
big_cp_null() { bcn+=("$(timed cp "$work/BIG.DAT" /dev/null)"); }
big_runs=$([ $quick -eq 1 ] && echo 4 || echo 8)
for i in $(seq "$big_runs"); do
  in_turn "$i" big_zib big_zib_null big_cp big_cp_null
done
rm -f "$work/BIG.DAT" MESSAGES.DAT
bz_ms=$(printf '%s\n' "${bz[@]}" | median)
bzn_ms=$(printf '%s\n' "${bzn[@]}" | median)
bc_ms=$(printf '%s\n' "${bc[@]}" | median)
bcn_ms=$(printf '%s\n' "${bcn[@]}" | median)
echo "zib30 to a file     (ms): ${bz[*]}"
echo "zib30 to /dev/null  (ms): ${bzn[*]}"
echo "cp to a file        (ms): ${bc[*]}"
echo "cp to /dev/null     (ms): ${bcn[*]}"
note "conversion, $big_size: to a file zib30 $bz_ms ms, cp $bc_ms ms, zib30/cp = $(ratio "$bz_ms" "$bc_ms") (pairs $(ratios bz bc)); to /dev/null zib30 $bzn_ms ms, cp $bcn_ms ms, zib30/cp = $(ratio "$bzn_ms" "$bcn_ms") (pairs $(ratios bzn bcn))"

# How zib30 writes its output: every write but the last a whole 256 KiB
# block (so every one at a 256 KiB-aligned offset).
rm -f OUT.TXT
ln -f "$work/MIXED.DAT" MESSAGES.DAT
setsid -w strace -y -o "$work/writes.txt" -e trace=write -e signal=none "$bin/zib30" X.QWK OUT.TXT </dev/null >/dev/null
read -r writes odd < <(awk '/^write\([0-9]+<[^>]*OUT\.TXT>,/ { n++; size = $NF; if (size != 262144) { odd++; last = n } }
  END { printf "%d %d\n", n, odd - (last == n ? 1 : 0) }' "$work/writes.txt")
rm -f OUT.TXT
note "output writes: $writes write() calls to OUT.TXT, $odd of them other than 262144 bytes before the last (goal 0: $(verdict "$odd" "<=" 0))"

# --- 3. peak memory ----------------------------------------------------------
echo
echo "== 3. peak resident memory (/usr/bin/time -v), median of $mem_runs runs per size"
mkdir -p "$work/mem"
cd "$work/mem"
printf 'PKXARC=TRUE\r\n' > QMAIL.CFG
: > X.QWK
rss=() arc=()
for size_m in "${mem_sizes[@]}"; do
  gen --size "$size_m" --dat "$work/MEM.DAT" --zip "$work/MEM.QWK"
  cat "$work/MEM.DAT" "$work/MEM.QWK" > /dev/null
  each=() each_arc=()
  for i in $(seq "$mem_runs"); do
    rm -f OUT.TXT MESSAGES.DAT
    ln -f "$work/MEM.DAT" MESSAGES.DAT
    each+=("$(peak_kb "$bin/zib30" X.QWK OUT.TXT)")
    rm -f OUT.TXT
    each_arc+=("$(peak_kb "$bin/pkxarc" /R "$work/MEM.QWK" MESSAGES.DAT)")
    rm -f MESSAGES.DAT
  done
  kb=$(printf '%s\n' "${each[@]}" | median)
  akb=$(printf '%s\n' "${each_arc[@]}" | median)
  echo "$size_m: zib30 median $kb KB of ${each[*]}; pkxarc median $akb KB of ${each_arc[*]}"
  rss+=("$kb")
  arc+=("$akb")
  rm -f "$work/MEM.DAT" "$work/MEM.QWK"
done
min_kb=$(printf '%s\n' "${rss[@]}" | sort -n | head -1)
max_kb=$(printf '%s\n' "${rss[@]}" | sort -n | tail -1)
max_arc=$(printf '%s\n' "${arc[@]}" | sort -n | tail -1)
spread=$((max_kb - min_kb))
note "memory: zib30 peak RSS ${rss[*]} KB for ${mem_sizes[*]}; spread $spread KB (goal <= 256 KB: $(verdict "$spread" "<=" 256)), largest $max_kb KB (goal <= 4096 KB: $(verdict "$max_kb" "<=" 4096))"
note "memory: pkxarc peak RSS ${arc[*]} KB for ${mem_sizes[*]}; largest $max_arc KB (goal <= 6144 KB: $(verdict "$max_arc" "<=" 6144))"

# --- 4. the screen -----------------------------------------------------------
mkdir -p "$work/screen"
gen --size 4M --seed 77 --zip "$work/screen/SCREEN.QWK"
# At 80x25 the terminal shows the whole screen; at 80x24 (the usual default
# size) it shows 24 of its rows.
for size in 80x25 80x24; do
  echo
  echo "== 4. the screen: zib30 in tmux at $size under strace, $presses presses of Enter"
  probe=$(python3 "$root/bench/screen_probe.py" --bin "$bin" --packet "$work/screen/SCREEN.QWK" \
          --presses "$presses" --size "$size")
  echo "$probe"
  line=$(grep '^SCREEN ' <<<"$probe")
  field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$line"; }
  mw=$(field max_writes); mb=$(field median_bytes); xb=$(field max_bytes); cells=$(field cells)
  mv=$(field median_visible); xr=$(field max_bytes_per_visible); mr=$(field median_bytes_per_visible)
  note "screen at $size: per key press at most $mw write(s) (goal <= 1: $(verdict "$mw" "<=" 1)); median $mb bytes, max $xb bytes = $(ratio "$mb" "$cells") / $(ratio "$xb" "$cells") of the $cells cells shown; median $mv visible characters per page, bytes/visible median $mr, max $xr (goal <= 2: $(verdict "$xr" "<=" 2))"
done

# --- 5. micro-benchmarks -----------------------------------------------------
echo
echo "== 5. micro-benchmarks"
reps=$([ $quick -eq 1 ] && echo 1 || echo 5)
"$build/bench/micro_bench" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  $([ $quick -eq 1 ] && echo --benchmark_min_time=0.05)

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
