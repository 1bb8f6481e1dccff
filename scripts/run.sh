#!/usr/bin/env bash
# Builds the program and starts it with the given arguments (a module file to load,
# options), from the folder it was called in.
# Usage: scripts/run.sh [song.xm] [options]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" run
# The program alone, in a build folder of its own: neither the tests nor the benchmarks
# (nor what they need), and the test build's options stay as they are.
cmake -S "$root" -B "$root/build/program" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBRI_TESTS=OFF -DOMBRI_BENCH=OFF >/dev/null
cmake --build "$root/build/program" -j "$(nproc)" --target ombrivaster
exec "$root/build/program/ombrivaster" "$@"
