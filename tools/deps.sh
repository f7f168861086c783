#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
set -euo pipefail
packages=(cmake g++ make pkg-config libsdl2-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev)
# The fuzz harnesses: clang with its fuzzer and sanitizer runtimes, and the symbolizer for their reports.
packages+=(clang libclang-rt-dev llvm ninja-build)
# The rasteriser benchmark's second peer: Mesa's llvmpipe, offscreen (the benchmarks only).
packages+=(libosmesa6-dev)
# The windowed plays: an X server of their own, real key events, and the screen's pictures.
packages+=(xvfb xdotool x11-utils x11-apps)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
