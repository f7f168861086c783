#!/usr/bin/env bash
# Builds the game, writes the demo data and plays it.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B build >/dev/null
cmake --build build -j "$jobs" --target game mkdemo
build/mkdemo build/demo
cd build/demo
exec ../game "$@"
