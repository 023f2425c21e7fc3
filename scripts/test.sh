#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: once as a normal build, the
# fuzz targets for a bounded time (30 s each unless FUZZ_SECONDS says, from a
# fixed seed unless FUZZ_SEED says, so that the stage gives the same verdict
# on every machine), and once more under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
scripts/setup.sh build
(cd build && ctest --output-on-failure -j"$jobs")
FUZZ_SECONDS=${FUZZ_SECONDS:-30} FUZZ_SEED=${FUZZ_SEED:-1} scripts/fuzz.sh build-fuzz
scripts/setup.sh build-sanitize -DZIB_SANITIZE=ON
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs")
