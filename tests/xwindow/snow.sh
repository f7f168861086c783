#!/usr/bin/env bash
# Hosts a match of the demo's match level alone, in a window on an X server of
# its own, as "./play.sh host" does with a display (the menu script answers the
# menu); the player stands at his start (the lobby replays still controls) while
# the level's snow falls. Grabs the screen twice, some pictures apart (snow1.xwd,
# snow2.xwd), takes the game's screenshot with a real F12 (shot1.tga in the demo
# folder), and leaves through the in-game menu (ESC, down to Quit, Return).
# Every step waits for the game's log and the pictures it tells there, never
# for a time.
#
# Usage: snow.sh <game> <demo folder> <output folder>
#
# Exits 0 when the game got to its end with exit code 0; otherwise says why,
# prints the end of the game's log and exits 1.
set -uo pipefail

game=$1 demo=$2 out=$3
log=$demo/host.log
mkdir -p "$out"
rm -f "$out"/*.xwd "$log" "$demo"/shot*.tga

for tool in Xvfb xdotool xwininfo xwd; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (tools/deps.sh installs it)" >&2; exit 1; }
done

xpid='' gpid='' display=''
cleanup() {
  if [ -n "$gpid" ]; then kill -KILL -- "-$gpid" 2>/dev/null; wait "$gpid" 2>/dev/null; fi
  if [ -n "$xpid" ]; then kill -TERM "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "FAILED (snow): $*" >&2
  if [ -f "$log" ]; then
    echo "--- the end of the game's log ($log) ---" >&2
    tail -n 40 "$log" >&2
  fi
  exit 1
}

grab() { DISPLAY=$display xwd -root -silent >"$1" 2>/dev/null || rm -f "$1"; }

# Waits up to $2 seconds for the log to show $1.
wait_log() {
  local text=$1 deadline=$((SECONDS + $2))
  while ! grep -qF -- "$text" "$log" 2>/dev/null; do
    [ -n "$gpid" ] && ! kill -0 "$gpid" 2>/dev/null && fail "the game ended while waiting for \"$text\""
    [ $SECONDS -lt $deadline ] || fail "no \"$text\" in the log after $2 s"
    sleep 0.1
  done
  local line
  line=$(grep -m 1 -E '^Error:|MathError' "$log")
  [ -z "$line" ] || fail "the log shows \"$line\""
}

source "$(dirname "$0")/watch.sh"
# While it waits, the play stops when the game has ended.
running() {
  if [ -n "$gpid" ] && ! kill -0 "$gpid" 2>/dev/null; then fail "the game ended early ($1)"; fi
}
watch_check=running

exec {fd}>"$out/display.txt"
Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xpid=$!
exec {fd}>&-
for _ in $(seq 100); do
  display=$(head -n 1 "$out/display.txt" 2>/dev/null)
  [ -n "$display" ] && break
  kill -0 "$xpid" 2>/dev/null || { xpid=''; cat "$out/xvfb.log" >&2; fail "Xvfb did not start"; }
  sleep 0.1
done
[ -n "$display" ] || fail "Xvfb gave no display number within 10 s"
display=:$display

unset MENU_SCRIPT_STEP GAME_EVENT_FEED LOBBY_RECORD LOBBY_TICK_MS LOBBY_PACE WAYLAND_DISPLAY
for v in $(compgen -e | grep '^SDL_'); do unset "$v"; done
echo "3 Level=2 Protocol=1 IPNr=127.0.0.1 NrPlayers=1" >"$demo/host.txt"
set -m
(cd "$demo" && DISPLAY=$display MENU_SCRIPT=host.txt LOBBY_REPLAY=headless/still.lbf GAME_PICTURE_LOG=1 \
   LOBBY_PORT=$((32000 + $$ % 8000)) exec "$game" 0 >"$out/game.out" 2>&1) &
gpid=$!
set +m

wid=''
for _ in $(seq 120); do
  wid=$(DISPLAY=$display timeout 1 xdotool search --sync --onlyvisible --name '^Lumivex$' 2>/dev/null | head -n 1)
  [ -n "$wid" ] && break
  kill -0 "$gpid" 2>/dev/null || fail "the game ended before its window showed"
done
[ -n "$wid" ] || fail "the game's window did not show within 120 s"
DISPLAY=$display timeout 5 xdotool windowfocus "$wid" 2>/dev/null

# In play, once the display has faded in.
wait_log "-----Initialize finished" 240
wait_pictures_of "$log" 60
grab "$out/snow1.xwd"
wait_pictures_of "$log" 15
grab "$out/snow2.xwd"
for _ in 1 2 3; do
  hold_key "$log" F12
  for _ in $(seq 100); do [ -f "$demo/shot1.tga" ] && break; sleep 0.1; done
  [ -f "$demo/shot1.tga" ] && break
done
[ -f "$demo/shot1.tga" ] || fail "F12, three times, wrote no shot1.tga"

# The player leaves: the in-game menu, down to Quit.
for _ in 1 2 3; do
  grep -qF "Menu: in-game menu" "$log" && break
  hold_key "$log" Escape
  wait_pictures_of "$log" 20 "Menu: in-game menu"
done
wait_log "Menu: in-game menu" 60
for _ in 1 2 3 4 5; do hold_key "$log" Down; done
# The menu takes its keys as they come; Quit ends the game at once.
DISPLAY=$display xdotool key Return
for _ in $(seq 600); do
  kill -0 "$gpid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$gpid" 2>/dev/null && fail "the game did not end within 60 s of its Quit"
wait "$gpid"
code=$?
gpid=''
[ "$code" -eq 0 ] || fail "the game ended with exit code $code"
exit 0
