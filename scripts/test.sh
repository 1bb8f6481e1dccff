#!/usr/bin/env bash
# Builds and runs the whole test suite twice: an optimised build, then a clang
# build with AddressSanitizer and UndefinedBehaviorSanitizer; then runs each
# fuzz target of that build briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

jobs=$(nproc)
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1

# The tests GoogleTest skipped in a build, with their reasons, from the
# reports every test program writes (ctest shows only failing output).
list_skipped() {
  python3 - "$1" <<'PY'
import glob, sys
import xml.etree.ElementTree as ET
skipped = []
for report in sorted(glob.glob(sys.argv[1] + "/*.xml")):
    for case in ET.parse(report).iter("testcase"):
        if case.get("result") == "skipped":
            # A message is the skip's file and line, then its reason.
            reasons = [(s.get("message", "").splitlines() or [""])[-1 if s.get("message", "").count("\n") == 0 else 1]
                       for s in case.iter("skipped")]
            skipped.append(f"  {case.get('classname')}.{case.get('name')}: {'; '.join(reasons)}")
print(f"{len(skipped)} tests skipped" + (":" if skipped else "."))
for line in skipped:
    print(line)
PY
}

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  rm -rf "$dir/test-reports"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" --timeout 600
  list_skipped "$dir/test-reports"
}

echo "== optimised build =="
# Options are given in full: scripts/run.sh shares build/release without tests.
run_suite build/release -DCMAKE_BUILD_TYPE=Release -DOMBRI_TESTS=ON -DOMBRI_BENCH=ON
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build (clang, with the fuzz targets) =="
source scripts/sanitize-tree.sh
run_suite "$sanitize_dir" "${sanitize_options[@]}"
echo "== fuzz targets (clang, AddressSanitizer) =="
scripts/fuzz.sh
echo "All tests passed in both builds; every fuzz target ran clean."
