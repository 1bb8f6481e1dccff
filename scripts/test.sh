#!/usr/bin/env bash
# Builds and runs the whole test suite twice: an optimised build, then a build
# with AddressSanitizer and UndefinedBehaviorSanitizer; then runs each fuzz
# target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

jobs=$(nproc)
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" --timeout 600
}

echo "== optimised build =="
# Options are given in full: scripts/run.sh shares build/release without tests.
run_suite build/release -DCMAKE_BUILD_TYPE=Release -DOMBRI_TESTS=ON -DOMBRI_BENCH=ON
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
run_suite build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRI_SANITIZE=ON -DOMBRI_TESTS=ON -DOMBRI_BENCH=OFF
echo "== fuzz targets (clang, AddressSanitizer) =="
scripts/fuzz.sh
echo "All tests passed in both builds; every fuzz target ran clean."
