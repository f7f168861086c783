#!/usr/bin/env bash
# How much faster than real time the demo mission plays headless, as ./play.sh
# plays it without a display (the menu script, the event feed and the winning
# run): each round's wall-clock time from the game's start to its end (start-up,
# loading and the end screens with it), the game time played (the ticks the
# lobby sent, 36.4 a second) and their ratio, then the minimum and the median of
# the times and the best and the median of the ratios. Run it after building
# game, lobby and mkdemo:
#   bench/headless_demo.sh [build folder] [rounds] [recorded run]
# LOBBY_PACE=real in the environment plays the run in real time, for comparison;
# RENDERER=software or RENDERER=glide plays it with that renderer of the options
# (the default is the Direct3D hardware one).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-5}
replay=${3:-headless/walk.lbf}
for program in game lobby mkdemo; do
  [ -x "$build/$program" ] || { echo "headless_demo: no $program in $build" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY "$build/mkdemo" "$work/demo" >/dev/null
case ${RENDERER:-hardware} in
  hardware) menu=headless/menu.txt ;;
  software) menu=headless/software.txt; printf '0 Level=1 DriverAPI=2\n0\n' >"$work/demo/$menu" ;;
  glide) menu=headless/glide.txt; printf '0 Level=1 DriverAPI=0\n0\n' >"$work/demo/$menu" ;;
  *) echo "headless_demo: RENDERER is hardware, software or glide, not $RENDERER" >&2; exit 2 ;;
esac

walls=() ratios=()
for round in $(seq 1 "$rounds"); do
  rm -rf "$work/run"
  cp -r "$work/demo" "$work/run"
  start=$(date +%s%N)
  (cd "$work/run" && env -u DISPLAY -u WAYLAND_DISPLAY -u MENU_SCRIPT_STEP MENU_SCRIPT=$menu \
     GAME_EVENT_FEED=headless/feed.txt LOBBY_REPLAY="$replay" "$build/game" >/dev/null 2>lobby.txt)
  end=$(date +%s%N)
  frames=$(sed -n 's/.*(\([0-9]*\) frames sent).*/\1/p' "$work/run/lobby.txt" | tail -1)
  [ -n "$frames" ] || { echo "headless_demo: round $round: the lobby named no frame count" >&2; exit 1; }
  grep -q "Got EndGameStatus=" "$work/run/error.log" || { echo "headless_demo: round $round did not end its mission" >&2; exit 1; }
  # Each round by its own ticks: a replay's last frame may fall a tick apart.
  line=$(awk -v ns=$((end - start)) -v t="$frames" 'BEGIN {
    w = ns / 1e9; p = t / 36.4
    printf "%.3f %.3f %.1f", w, p, p / w }')
  read -r wall played ratio <<<"$line"
  echo "round $round: $wall s from the game's start to its end for $played s of play ($frames ticks): $ratio times real time"
  walls+=("$wall")
  ratios+=("$ratio")
done
# The median of an even number of rounds is the mean of the middle two.
median() { sort -n | awk '{v[NR] = $1} END {printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
echo "wall_seconds min $(printf '%s\n' "${walls[@]}" | sort -n | head -n 1) median $(printf '%s\n' "${walls[@]}" | median);" \
  "times_real_time best $(printf '%s\n' "${ratios[@]}" | sort -n | tail -n 1) median $(printf '%s\n' "${ratios[@]}" | median | sed 's/\(\.[0-9]\)[0-9]*$/\1/')"
