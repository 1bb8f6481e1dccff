#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-10}
# Fixture seeds up to this size start the brief run; larger ones would spend
# it replaying whole songs (the test suite loads them all under the sanitizers).
seed_bytes=${FUZZ_SEED_BYTES:-65536}
fixtures=../shared/fixtures

# The targets live in the sanitizer tree of scripts/test.sh (built there already
# when that script calls this one).
source scripts/sanitize-tree.sh
dir=$sanitize_dir
cmake -S . -B "$dir" -G Ninja "${sanitize_options[@]}"
cmake --build "$dir" -j "$(nproc)" --target fuzz

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# A quarantine of 16 MB still holds far more than one input frees; the default
# 256 MB hands every allocation fresh pages and made an input up to three times slower.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=16"
# Fuzzed songs name plugins: no plugin folder is searched, so no installed
# plugin library is ever loaded by a fuzzed name.
export VST_PATH= LXVST_PATH=
shopt -s nullglob

# One target's run; its report goes to stdout in one piece. Every regression
# input runs first, whatever its size; then the target fuzzes for its time
# from the regressions and the small fixture seeds.
run_target() {
  local exe=$1 name=${1##*/fuzz_} corpus seeds log status=0
  corpus=$(mktemp -d)
  seeds=$(mktemp -d)
  log=$(mktemp)
  local regressions=(tests/fuzz/regressions/"$name"/*) folders=()
  if [ "${#regressions[@]}" -gt 0 ]; then folders+=("tests/fuzz/regressions/$name"); fi
  while read -r target rest; do
    [ "$target" = "$name" ] || continue
    for folder in $rest; do
      if [ -d "$fixtures/$folder" ]; then
        # Links, numbered where two files share a name.
        find "$(cd "$fixtures/$folder" && pwd)" -type f -size -$((seed_bytes + 1))c -print0 |
          xargs -0 -r ln -s --backup=numbered -t "$seeds"
      fi
    done
  done < <(grep -v '^#' tests/fuzz/seeds.txt)
  {
    if [ "${#regressions[@]}" -gt 0 ]; then "$exe" -rss_limit_mb=2048 "${regressions[@]}"; fi &&
      "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=1048576 -print_final_stats=0 \
        "$corpus" "$seeds" "${folders[@]}"
  } >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    { echo "== fuzz_$name for ${seconds}s =="; tail -n 60 "$log"; echo "fuzz_$name found a failure (its input is named above)"; } >&2
  else
    printf '== fuzz_%s for %ss (%s regression inputs, %s seeds) ==\n%s\n' "$name" "$seconds" \
      "${#regressions[@]}" "$(find "$seeds" -type l | wc -l)" "$(tail -n 1 "$log")"
  fi
  rm -rf "$corpus" "$seeds" "$log"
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
