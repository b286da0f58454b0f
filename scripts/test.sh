#!/usr/bin/env bash
# Sets up, builds with the address and undefined-behaviour sanitizers, and runs every
# test offscreen, ending with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
build=build/asan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVLTRN_SANITIZE=ON -DVLTRN_TESTS=ON >/dev/null
cmake --build "$build"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
ctest --output-on-failure -j2 --timeout 300
