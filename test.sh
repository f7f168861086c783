#!/usr/bin/env bash
# Builds the game in its normal and its sanitizer configuration and runs every test in both.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
jobs=$(nproc 2>/dev/null || echo 4)
for config in build:OFF build-asan:ON; do
  dir=${config%%:*}; sanitize=${config##*:}
  cmake -S . -B "$dir" -DGAME_SANITIZE="$sanitize" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300
done
echo "All tests passed in both configurations."
