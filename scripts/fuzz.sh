#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build directory and
# runs every one of them for a bounded time, from a seed corpus made afresh
# (generated inputs, the sample packets beside the repository when present)
# and the committed regression inputs. Fails when a target finds a crash, a
# hang, undefined behaviour, a leak or a broken invariant; the input that did
# it is left in BUILD_DIR/artifacts/, and once the fault is mended it belongs
# in tests/fuzz/regressions/<target>/, which the normal test build replays.
#   scripts/fuzz.sh [BUILD_DIR] [TARGET...]
#   FUZZ_SECONDS  seconds per target (default 60)
#   FUZZ_JOBS     workers per target (default 1; more runs libFuzzer's fork mode)
#   FUZZ_KEEP     1: go on from the corpus of the last run instead of new seeds
#   FUZZ_PARALLEL 1: run the targets at the same time
#   FUZZ_COVERAGE 1: report the coverage of the last run's corpora instead
#   FUZZ_SEED     the fuzzer's random seed (default: a new one each run); a
#                 fixed seed makes a slower machine run a prefix of the same
#                 inputs, so a gate that passed here passes there too. Without
#                 one, inputs that run faster are mutated more often (up to
#                 30 times): the slowest (a long message shown again and
#                 again) stay in the corpus but no longer take most of the
#                 time. The fuzzer is then not repeatable, so a seeded run
#                 leaves this off.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
shift || true
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-1}
all=(walk console reader startup archive)
targets=("${@:-${all[@]}}")

# clang 16: the first Debian clang whose front end gives libstdc++ 12 its
# std::source_location, which the platform's input/output check relies on.
scripts/install-packages.sh clang-16 libclang-rt-16-dev cmake make pkg-config libzip-dev libisal-dev liblhasa-dev libncurses-dev arc arj \
  libgtest-dev python3

# FUZZ_COVERAGE=1: no fuzzing; the targets' corpora from the last run (and
# the regression inputs) are replayed by a build with llvm's source-based
# coverage, and the coverage of every source file is printed.
if [ "${FUZZ_COVERAGE:-0}" = 1 ]; then
  scripts/install-packages.sh llvm-16
  cov="$build-coverage"
  flags="-fprofile-instr-generate -fcoverage-mapping"
  CXX=clang++-16 cmake -S . -B "$cov" -DCMAKE_BUILD_TYPE=Debug -DZIB_TESTS=ON -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
  cmake --build "$cov" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
  rm -f "$cov"/*.profraw
  objects=()
  for target in "${targets[@]}"; do
    LLVM_PROFILE_FILE="$cov/$target.profraw" "$cov/tests/fuzz/fuzz_$target" "$build/corpus/$target" \
      "tests/fuzz/regressions/fuzz_$target" >/dev/null 2>&1 || echo "fuzz_$target: a corpus input fails"
    objects+=(-object "$cov/tests/fuzz/fuzz_$target")
  done
  llvm-profdata-16 merge -o "$cov/corpus.profdata" "$cov"/*.profraw
  llvm-cov-16 report "${objects[@]:1}" -instr-profile "$cov/corpus.profdata" src/
  exit 0
fi

CXX=clang++-16 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIB_FUZZ=ON -DZIB_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_targets

corpus="$build/corpus"
artifacts="$build/artifacts"
mkdir -p "$corpus" "$artifacts"
seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
python3 tests/fuzz/make_seeds.py "$seeds" "../shared/samples/real"
for target in "${targets[@]}"; do
  if [ "${FUZZ_KEEP:-0}" != 1 ] || [ ! -d "$corpus/$target" ]; then
    rm -rf "${corpus:?}/$target"
    cp -r "$seeds/$target" "$corpus/$target"
  fi
done

# The start-up inputs hold a QMAIL.CFG longer than its read-ahead; the
# archivers' a whole ZIP packet. The reader's are short, so that a run
# stays short: long walks come from its repeats. Each target's stderr (an archiver's
# one-line reports) is closed; libFuzzer and the sanitizers keep theirs.
max_len() { case $1 in reader) echo 1024 ;; startup|archive) echo 16384 ;; *) echo 4096 ;; esac; }

# Runs one target to its time; its output goes to BUILD_DIR/fuzz_TARGET.log.
run_target() {
  local target=$1 mode=()
  [ "$jobs" -gt 1 ] && mode=(-fork="$jobs")
  if [ -n "${FUZZ_SEED:-}" ]; then mode+=(-seed="$FUZZ_SEED"); else mode+=(-entropic_scale_per_exec_time=1); fi
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/tests/fuzz/fuzz_$target" "${mode[@]}" "$corpus/$target" "tests/fuzz/regressions/fuzz_$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$target")" \
    -close_fd_mask=2 -artifact_prefix="$artifacts/$target-" -print_final_stats=1 >"$build/fuzz_$target.log" 2>&1
}

# What one target's run came to: its last status line (runs so far,
# coverage, runs per second), or the end of its log when it failed.
report() {
  local target=$1 result=$2 log="$build/fuzz_$1.log"
  if [ "$result" -ne 0 ]; then
    echo "fuzz_$target FAILED; the last lines of $log:"
    tail -40 "$log"
    return 1
  fi
  echo "fuzz_$target: $(grep -E "^#[0-9]+" "$log" | tail -1)"
  grep -E "^stat::number_of_executed_units" "$log" || true
}

# FUZZ_PARALLEL=1 runs the targets at the same time, else one after another.
status=0
if [ "${FUZZ_PARALLEL:-0}" = 1 ]; then
  declare -A pids
  for target in "${targets[@]}"; do
    echo "fuzz_$target: ${seconds} s, $jobs worker(s), in parallel"
    run_target "$target" &
    pids[$target]=$!
  done
  for target in "${targets[@]}"; do
    result=0
    wait "${pids[$target]}" || result=$?
    report "$target" "$result" || status=1
  done
else
  for target in "${targets[@]}"; do
    echo "fuzz_$target: ${seconds} s, $jobs worker(s)"
    result=0
    run_target "$target" || result=$?
    report "$target" "$result" || status=1
  done
fi
exit $status
