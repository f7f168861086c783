#!/usr/bin/env bash
# Builds the game in its normal and its sanitizer configuration and runs every test in both,
# then builds the fuzz harnesses and replays their seeds and regression cases.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
jobs=${JOBS:-$(nproc 2>/dev/null || echo 4)}
# Many tests play the game at real pace or against a lobby's clock and mostly
# wait: ctest runs half as many again at once as there are processors.
tests=$((jobs + (jobs + 1) / 2))
# After a failed run the failing tests' own words come last once more, where
# the end of a long log shows them: each failed check and the tests it failed in.
failed() {
  local log=$1/Testing/Temporary/LastTest.log
  echo "What failed in $1:"
  grep -h -A3 -e ': Failure$' "$log" | grep -v -e '^--$' | tail -n 24 || true
  grep -h -e '^\[  FAILED  \] [A-Za-z]' "$log" | sort -u | tail -n 8 || true
  grep -h -e 'ERROR: [A-Za-z]*Sanitizer' "$log" | sort -u | tail -n 4 || true
  exit 8
}
# A new build folder uses Ninja where it is installed (it compiles the tests
# while the libraries they link are still being built); an existing one keeps
# the generator it was made with.
generator=()
if [ -z "${CMAKE_GENERATOR:-}" ] && command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
for config in build:OFF build-asan:ON; do
  dir=${config%%:*}; sanitize=${config##*:}
  if [ -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -DGAME_SANITIZE="$sanitize" >/dev/null
  else
    cmake -S . -B "$dir" "${generator[@]}" -DGAME_SANITIZE="$sanitize" >/dev/null
  fi
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$tests" --output-on-failure --timeout 300 || failed "$dir"
done
# The loaders' fuzz harnesses (clang) replay their seed corpora and regression cases.
if [ -f build-fuzz/CMakeCache.txt ]; then generator=(); fi
cmake -S . -B build-fuzz "${generator[@]}" -DGAME_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$jobs"
ctest --test-dir build-fuzz/tests/fuzz -j "$tests" --output-on-failure --timeout 300
echo "All tests passed in both configurations, and the fuzz replays."
