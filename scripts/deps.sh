#!/usr/bin/env bash
# Installs the Debian packages a task needs when any of them is missing.
# Usage: scripts/deps.sh run|test
set -euo pipefail

build=(cmake ninja-build g++ pkg-config)
# The program: SDL2 for the window and audio, OpenGL and GLU for the screen, the JACK client and the ALSA sequencer.
program=(zlib1g-dev libsdl2-dev libgl-dev libglu1-mesa-dev libjack-jackd2-dev libasound2-dev)
tests=(jackd2 googletest libgtest-dev libbenchmark-dev python3 python3-mido clang lld libclang-rt-14-dev zip unzip libxml2-utils desktop-file-utils shared-mime-info sox libopenmpt-dev libxmp-dev xvfb xauth xdotool dpf-plugins-vst dragonfly-reverb-vst)

case "${1:-test}" in
  run) wanted=("${build[@]}" "${program[@]}") ;;
  test) wanted=("${build[@]}" "${program[@]}" "${tests[@]}") ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Run as root (or install sudo) to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
