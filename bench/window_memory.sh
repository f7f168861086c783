#!/usr/bin/env bash
# The game's peak memory in a window: starts an X server of its own (Xvfb) at
# the size asked, plays the demo's first level from the main menu with real key
# events (xdotool) for a few seconds and prints the game's peak resident size
# (VmHWM). Run it after building game, lobby, Menudll and mkdemo:
#   bench/window_memory.sh [build folder] [width x height] [seconds of play]
# SDL's hints in the environment reach the game (SDL_RENDER_DRIVER=opengl, say).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
size=${2:-1024x768}
seconds=${3:-8}
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "window_memory: $tool is not installed" >&2; exit 2; }
done
[ -x "$build/game" ] || { echo "window_memory: no game in $build" >&2; exit 2; }

work=$(mktemp -d)
xpid= gpid=
cleanup() {
  [ -n "$gpid" ] && kill "$gpid" 2>/dev/null || true
  # The game's lobby runs in the same folder.
  for p in $(pgrep lobby 2>/dev/null || true); do
    [ "$(readlink /proc/$p/cwd 2>/dev/null)" = "$work/demo" ] && kill "$p" 2>/dev/null || true
  done
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  [ -n "${KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

# The demo data, written without a display so that nothing waits for a key.
env -u DISPLAY -u WAYLAND_DISPLAY "$build/mkdemo" "$work/demo" >/dev/null

display=
for n in $(seq 90 130); do
  if [ ! -e /tmp/.X$n-lock ] && [ ! -e /tmp/.X11-unix/X$n ]; then display=:$n; break; fi
done
[ -n "$display" ] || { echo "window_memory: no free display number" >&2; exit 2; }
Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
xpid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

cd "$work/demo"
unset MENU_SCRIPT MENU_SCRIPT_STEP GAME_EVENT_FEED LOBBY_REPLAY
"$build/game" >/dev/null 2>&1 &
gpid=$!

alive() { kill -0 $gpid 2>/dev/null || { echo "window_memory: the game ended" >&2; exit 1; }; }
# A key held for a fifth of a second: the game reads the keyboard once a frame.
key() { xdotool keydown "$1"; sleep 0.2; xdotool keyup "$1"; sleep "${pause:-1}"; alive; }

# The main menu, the briefing's two pages and its tour, the level's load, then
# play: walking and turning. The game's log is written in blocks, so the steps
# go by the clock.
for _ in $(seq 100); do xdotool search --onlyvisible --name Lumivex >/dev/null 2>&1 && break; sleep 0.1; done
sleep 2
pause=4 key Return
pause=4 key space
pause=3 key space
pause=3 key Escape
# A screenshot (F12) is written once the level plays.
for _ in $(seq 60); do
  compgen -G "shot*.tga" >/dev/null && break
  pause=2 key F12
done
compgen -G "shot*.tga" >/dev/null || { echo "window_memory: no screenshot: the level did not start" >&2; exit 1; }
for _ in $(seq "$seconds"); do
  xdotool keydown Up; sleep 0.5; xdotool keyup Up; xdotool key Left; sleep 0.5
done
alive
peak=$(awk '/^VmHWM/ {print $2}' /proc/$gpid/status)
echo "window $size: peak resident $((peak / 1024)) MB ($peak kB)"
