#!/usr/bin/env bash
# Fuzzes one loader for a while:  tools/fuzz.sh LOADER SECONDS [libFuzzer options...]
# LOADER names a harness of tests/fuzz (fuzz_LOADER.cpp); without arguments the
# list is shown. The harness starts from its seeds and keeps what it finds in
# build-fuzz/fuzz-work/LOADER/corpus; an input that breaks the loader is saved in
# build-fuzz/fuzz-work/LOADER/crashes. Replay one with: build-fuzz/fuzz_LOADER FILE
set -euo pipefail
cd "$(dirname "$0")/.."
loaders() { for f in tests/fuzz/fuzz_*.cpp; do f=${f##*/fuzz_}; printf '%s ' "${f%.cpp}"; done; echo; }
if [ $# -lt 2 ] || ! [ -f "tests/fuzz/fuzz_$1.cpp" ] || ! [[ $2 =~ ^[0-9]+$ ]]; then
  echo "usage: tools/fuzz.sh LOADER SECONDS [libFuzzer options...]" >&2
  echo "loaders: $(loaders)" >&2
  exit 2
fi
loader=$1 seconds=$2
shift 2
tools/deps.sh
cmake -S . -B build-fuzz -DGAME_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "${FUZZ_BUILD_JOBS:-8}" --target "fuzz_$loader" fuzz_corpus
work=$PWD/build-fuzz/fuzz-work/$loader
mkdir -p "$work/corpus" "$work/crashes"
# The loaders log to the standard output: it is closed, the harness reports on the error output.
exec "$PWD/build-fuzz/fuzz_$loader" -max_total_time="$seconds" -timeout=25 -close_fd_mask=1 \
  -artifact_prefix="$work/crashes/" "$@" "$work/corpus" "$PWD/build-fuzz/fuzz/$loader/seeds"
