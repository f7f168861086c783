#!/usr/bin/env bash
# The game's peak memory in a window, for each renderer choice: for each, an X
# server of its own (Xvfb) with a screen of 1024 x 768, the game on the demo data
# with real key events (xdotool): the main menu's options choose the renderer
# and the screen size of the window (1024 x 768; Glide always runs at 640 x
# 480), "New game" starts level 1, the briefing's pages are turned and its tour
# ended, then some seconds of play, walking and turning. Prints, for each
# renderer, the screen size the game took and its peak resident size (VmHWM).
# Run it after building game, lobby, Menudll and mkdemo:
#   bench/window_memory.sh [build folder] [seconds of play] [renderers...]
# The renderers are hardware, software and glide (all three unless named).
# SDL's hints in the environment reach the game (SDL_RENDER_DRIVER=opengl, say).
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-8}
shift $(($# < 2 ? $# : 2))
renderers=("$@")
[ ${#renderers[@]} -gt 0 ] || renderers=(hardware software glide)
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "window_memory: $tool is not installed" >&2; exit 2; }
done
for program in game lobby mkdemo Menudll.so; do
  [ -e "$build/$program" ] || { echo "window_memory: no $program in $build" >&2; exit 2; }
done

work=$(mktemp -d)
xpid= gpid= display=
stop() {
  # The game runs in a process group of its own, its lobby with it.
  if [ -n "$gpid" ]; then kill -KILL -- "-$gpid" 2>/dev/null; wait "$gpid" 2>/dev/null; fi
  if [ -n "$xpid" ]; then kill -TERM "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; fi
  gpid= xpid=
}
cleanup() {
  stop
  [ -n "${KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The demo data, written without a display so that nothing waits for a key.
env -u DISPLAY -u WAYLAND_DISPLAY "$build/mkdemo" "$work/demo" >/dev/null || { echo "window_memory: mkdemo failed" >&2; exit 1; }

fail() { echo "window_memory: $renderer: $*" >&2; [ -f "$log" ] && tail -n 20 "$log" >&2; stop; return 1; }
alive() { [ -n "$gpid" ] && kill -0 "$gpid" 2>/dev/null; }
# Waits up to $2 seconds for the game's log to show $1.
wait_log() {
  local deadline=$((SECONDS + $2))
  until grep -qF -- "$1" "$log" 2>/dev/null; do
    alive || { fail "the game ended before \"$1\""; return 1; }
    [ $SECONDS -lt $deadline ] || { fail "no \"$1\" in the log after $2 s"; return 1; }
    sleep 0.1
  done
}
# A key held a fifth of a second: the game reads the keyboard once a frame.
press() { xdotool keydown "$1"; sleep 0.2; xdotool keyup "$1"; sleep 0.3; }

measure() {
  local keys started
  case $renderer in
    hardware) keys=() started="SetOptions(): Use hardware renderer." ;;
    software) keys=(Right) started="SetOptions(): Use software renderer." ;;
    glide) keys=(Left) started="Start Glide texturemem" ;;
    *) echo "window_memory: unknown renderer $renderer (hardware, software or glide)" >&2; return 2 ;;
  esac
  rm -rf "$work/run"
  cp -r "$work/demo" "$work/run"
  log=$work/run/error.log

  exec {fd}>"$work/display.txt"
  # A server that resets when its last client leaves turns away who connects meanwhile.
  Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xpid=$!
  exec {fd}>&-
  display=
  for _ in $(seq 100); do
    display=$(head -n 1 "$work/display.txt" 2>/dev/null)
    [ -n "$display" ] && break
    sleep 0.1
  done
  [ -n "$display" ] || { fail "Xvfb gave no display number"; return 1; }
  export DISPLAY=:$display

  unset MENU_SCRIPT MENU_SCRIPT_STEP GAME_EVENT_FEED LOBBY_REPLAY LOBBY_RECORD LOBBY_END_AFTER WAYLAND_DISPLAY
  set -m
  (cd "$work/run" && exec "$build/game" >/dev/null 2>&1) &
  gpid=$!
  set +m
  local wid=
  for _ in $(seq 30); do
    wid=$(timeout 1 xdotool search --sync --onlyvisible --name '^Lumivex$' 2>/dev/null | head -n 1)
    [ -n "$wid" ] && break
    alive || { fail "the game ended before its window showed"; return 1; }
  done
  [ -n "$wid" ] || { fail "no window within 30 s"; return 1; }
  timeout 5 xdotool windowfocus "$wid" 2>/dev/null

  # Options: the renderer (the fifth line), the screen (the sixth: one step left
  # from 640 x 480 is 1024 x 768), back (onto Options); then New game (the line
  # above), level 1.
  wait_log "Menu: main menu" 30 || return 1
  sleep 0.5
  for k in Down Down Return Down Down Down Down "${keys[@]}" Down Left Escape Up Return Return; do press "$k"; done
  wait_log "Menu: new game of level 1" 10 || return 1
  wait_log "$started" 30 || return 1
  # The briefing: SPACE until the tour begins, ESC until it ends.
  wait_log "Start Pre Briefing" 90 || return 1
  sleep 2
  for _ in 1 2 3 4 5 6; do
    grep -qF "InitBriefing" "$log" && break
    press space
    sleep 1
  done
  wait_log "InitBriefing" 10 || return 1
  for _ in 1 2 3 4 5; do
    grep -qF "DoBriefing finished!" "$log" && break
    press Escape
    sleep 1
  done
  wait_log "-----Initialize finished" 60 || return 1
  # Play: walking and turning.
  for _ in $(seq "$seconds"); do
    xdotool keydown Up; sleep 0.5; xdotool keyup Up; xdotool key Left; sleep 0.5
  done
  alive || { fail "the game ended in play"; return 1; }
  local peak screen
  peak=$(awk '/^VmHWM/ {print $2}' /proc/$gpid/status)
  screen=$(sed -n 's/^SetOptions() ScreenResX=\([0-9]*\) ScreenResY=\([0-9]*\).*/\1 x \2/p' "$log" | tail -n 1)
  [ "$renderer" = glide ] && screen="640 x 480"
  grep -q "does not offer" "$log" && screen="640 x 480 (the display refused 1024 x 768)"
  echo "$renderer: screen $screen in a 1024 x 768 window: peak resident $((peak / 1024)) MB ($peak kB)"
  stop
}

status=0
for renderer in "${renderers[@]}"; do measure || status=1; done
exit $status
