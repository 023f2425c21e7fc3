#!/usr/bin/env bash
# Installs what building and testing ZIB needs on Debian (only what is
# missing), then configures and builds into the given directory: every
# target, or only those ZIB_TARGETS names (blank-separated).
#   [ZIB_TARGETS="zib30 ..."] scripts/setup.sh BUILD_DIR [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true

scripts/install-packages.sh g++ cmake make pkg-config libzip-dev libisal-dev liblhasa-dev libncurses-dev arc arj libgtest-dev tmux python3 zip unzip util-linux man-db strace

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
targets=()
for target in ${ZIB_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
