#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-10}
dir=build/fuzz
fixtures=../shared/fixtures

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRI_FUZZ=ON -DOMBRI_BENCH=OFF
cmake --build "$dir" -j "$(nproc)"

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
shopt -s nullglob
for exe in "$dir"/fuzz_*; do
  name=${exe##*/fuzz_}
  corpus=$(mktemp -d)
  seeds=()
  if [ -d "tests/fuzz/regressions/$name" ]; then seeds+=("tests/fuzz/regressions/$name"); fi
  while read -r target rest; do
    [ "$target" = "$name" ] || continue
    for folder in $rest; do
      if [ -d "$fixtures/$folder" ]; then seeds+=("$fixtures/$folder"); fi
    done
  done < <(grep -v '^#' tests/fuzz/seeds.txt)
  echo "== fuzz_$name for ${seconds}s =="
  log=$(mktemp)
  if ! "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=1048576 -print_final_stats=0 \
      "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$name found a failure (its input is named above)" >&2
    exit 1
  fi
  tail -n 1 "$log"
  rm -rf "$corpus" "$log"
done
