#!/usr/bin/env bash
# Builds the program and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
# The program alone: neither the tests nor the benchmarks (nor what they need).
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBRI_TESTS=OFF -DOMBRI_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target ombrivaster
exec build/release/ombrivaster "$@"
