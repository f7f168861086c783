#!/usr/bin/env bash
# The figures the README quotes, in one run: the whole tick with 5, 50 and 200
# guards (bench_aiupdate: ticks a second and microseconds an actor a tick, each
# roster in a process of its own), how much faster than real time the demo
# mission plays headless with each renderer (headless_demo.sh), and the game's
# peak memory in a window of 1024 x 768 for each renderer choice
# (window_memory.sh, when Xvfb and xdotool are there). Says how busy the machine was before and after. Run it
# after building (cmake --build build):
#   bench/figures.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
for program in bench/bench_aiupdate game lobby mkdemo; do
  [ -x "$build/$program" ] || { echo "figures: no $program in $build (build it first)" >&2; exit 2; }
done

busy() { echo "$(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"; }
echo "machine: $(busy) at the start"

echo "== the whole tick, one core (bench_aiupdate)"
json=$(mktemp)
trap 'rm -f "$json"' EXIT
taskset -c "${FIGURES_CPU:-0}" "$build/bench/bench_aiupdate" --benchmark_format=json >"$json" 2>/dev/null ||
  "$build/bench/bench_aiupdate" --benchmark_format=json >"$json" 2>/dev/null
python3 - "$json" <<'EOF'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
per = {}
for r in runs:
    name = r["name"].split("/iterations")[0]
    print("%-34s %9.0f ticks/s %6.3f us an actor a tick  searches %6.1f (again %6.1f) a tick" %
          (name, r["ticks_per_second"], r["us_per_actor_tick"], r["searches_per_tick"], r["repeats_per_tick"]))
    per[name] = r["us_per_actor_tick"]
for kind in ("BM_Tick", "BM_TickOnPost"):
    small, large = per.get(kind + "/guards:5/cars:0"), per.get(kind + "/guards:200/cars:20")
    if small and large:
        print("%s: an actor's tick with 200 guards costs %.2f times one with 5" % (kind, large / small))
EOF

echo "== the demo mission headless (headless_demo.sh, 5 rounds), by renderer"
for renderer in hardware software glide; do
  echo "$renderer: $(RENDERER=$renderer "$here/headless_demo.sh" "$build" 5 | tail -n 1 || echo "headless_demo.sh failed")"
done

if command -v Xvfb >/dev/null && command -v xdotool >/dev/null && [ -e "$build/Menudll.so" ]; then
  echo "== peak memory in a window (window_memory.sh)"
  "$here/window_memory.sh" "$build" || echo "window_memory.sh failed"
else
  echo "== peak memory in a window: skipped (no Xvfb, xdotool or Menudll.so)"
fi
echo "machine: $(busy) at the end"
