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

# One target's run over its seeds; its report goes to stdout in one piece.
run_target() {
  local exe=$1 name=${1##*/fuzz_} corpus log status=0
  corpus=$(mktemp -d)
  log=$(mktemp)
  local seeds=()
  if [ -d "tests/fuzz/regressions/$name" ]; then seeds+=("tests/fuzz/regressions/$name"); fi
  while read -r target rest; do
    [ "$target" = "$name" ] || continue
    for folder in $rest; do
      if [ -d "$fixtures/$folder" ]; then seeds+=("$fixtures/$folder"); fi
    done
  done < <(grep -v '^#' tests/fuzz/seeds.txt)
  "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=1048576 -print_final_stats=0 \
    "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    { echo "== fuzz_$name for ${seconds}s =="; tail -n 60 "$log"; echo "fuzz_$name found a failure (its input is named above)"; } >&2
  else
    printf '== fuzz_%s for %ss ==\n%s\n' "$name" "$seconds" "$(tail -n 1 "$log")"
  fi
  rm -rf "$corpus" "$log"
  return "$status"
}

# As many targets at a time as there are processors: each still gets its full
# time on a processor of its own.
parallel=$(nproc)
failed=0
for exe in "$dir"/fuzz_*; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || failed=1; done
  run_target "$exe" &
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || failed=1; done
exit "$failed"
