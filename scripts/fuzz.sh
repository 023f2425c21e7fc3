#!/usr/bin/env bash
# Builds the two libFuzzer targets with clang in their own build directory
# and runs each for a bounded time from a seed corpus made afresh (generated
# message files, the sample packets beside the repository when present).
# Fails when a target finds a crash, a hang, undefined behaviour or a leak;
# the input that did it is left in BUILD_DIR/artifacts/.
#   scripts/fuzz.sh [BUILD_DIR]      (FUZZ_SECONDS per target, default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}

# clang 16: the first Debian clang whose front end gives libstdc++ 12 its
# std::source_location, which the platform's input/output check relies on.
scripts/install-packages.sh clang-16 libclang-rt-16-dev cmake make pkg-config libzip-dev libgtest-dev python3

CXX=clang++-16 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIB_FUZZ=ON -DZIB_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_walk fuzz_console

corpus="$build/corpus"
artifacts="$build/artifacts"
rm -rf "$corpus"
mkdir -p "$artifacts"
python3 tests/fuzz/make_seeds.py "$corpus" "../shared/samples/real"

status=0
for target in walk console; do
  echo "fuzz_$target: ${seconds} s"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$build/tests/fuzz/fuzz_$target" "$corpus/$target" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$artifacts/$target-" -print_final_stats=1 >"$build/fuzz_$target.log" 2>&1; then
    echo "fuzz_$target FAILED; the last lines of $build/fuzz_$target.log:"
    tail -40 "$build/fuzz_$target.log"
    status=1
  else
    grep -E "^(stat::number_of_executed_units|Done)" "$build/fuzz_$target.log" || true
  fi
done
exit $status
