#!/usr/bin/env bash
# Plays a short run of the demo mission in a window on an X server of its own
# and grabs the screen at what the effects show: the menu script starts level 1
# under the renderer it names, the briefing's pages are turned and its tour
# ended with real key events (xdotool), F2 puts the view behind the player, and
# the lobby replays the run the test wrote (the player takes the grenade by the
# start, steps west, uses the knife, throws the grenade up the meadow, walks to
# the jeep and gets in; the replay's end ends the game).
#
# Usage: effects.sh <game> <demo folder> <menu script> <replay> <output folder>
#
# Grabs, each when the game's log shows the moment: aim.xwd (the knife used,
# the grenade not yet thrown), flight.xwd (a grenade thrown), blast.xwd (its
# explosion; F12 there writes shot1.tga), jeep.xwd (aboard the jeep, its engine
# started). Exits 0 when the game got to its end with exit code 0; otherwise
# says why, prints the end of the game's log and exits 1.
set -uo pipefail

game=$1 demo=$2 menu=$3 replay=$4 out=$5
log=$demo/error.log
mkdir -p "$out"
rm -f "$out"/*.xwd "$log" "$demo"/shot*.tga

for tool in Xvfb xdotool xwininfo xwd; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (tools/deps.sh installs it)" >&2; exit 1; }
done

xpid='' gpid='' display='' wid=''
cleanup() {
  if [ -n "$gpid" ]; then kill -KILL -- "-$gpid" 2>/dev/null; wait "$gpid" 2>/dev/null; fi
  if [ -n "$xpid" ]; then kill -TERM "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "FAILED (effects): $*" >&2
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

# A key held a while, so that a game loop polling the keyboard sees it.
press() {
  DISPLAY=$display xdotool keydown "$1" && sleep 0.2 && DISPLAY=$display xdotool keyup "$1"
  sleep 0.2
}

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

unset MENU_SCRIPT_STEP GAME_EVENT_FEED LOBBY_RECORD LOBBY_END_AFTER WAYLAND_DISPLAY
for v in $(compgen -e | grep '^SDL_'); do unset "$v"; done
set -m
(cd "$demo" && DISPLAY=$display MENU_SCRIPT=$menu LOBBY_REPLAY=$replay exec "$game" >"$out/game.out" 2>&1) &
gpid=$!
set +m

for _ in $(seq 30); do
  wid=$(DISPLAY=$display timeout 1 xdotool search --sync --onlyvisible --name '^Lumivex$' 2>/dev/null | head -n 1)
  [ -n "$wid" ] && break
  kill -0 "$gpid" 2>/dev/null || fail "the game ended before its window showed"
done
[ -n "$wid" ] || fail "the game's window did not show within 30 s"
DISPLAY=$display timeout 5 xdotool windowfocus "$wid" 2>/dev/null

# The briefing: SPACE until the tour begins, ESC until it ends.
wait_log "Start Pre Briefing" 90
for _ in 1 2 3 4 5 6; do
  grep -qF "InitBriefing" "$log" && break
  press space
  sleep 1
done
wait_log "InitBriefing" 10
for _ in 1 2 3 4 5; do
  grep -qF "DoBriefing finished!" "$log" && break
  press Escape
  for _ in $(seq 20); do grep -qF "DoBriefing finished!" "$log" && break; sleep 0.1; done
done
wait_log "DoBriefing finished!" 10

# Play: the view behind the player while he stands at the start.
wait_log "-----Initialize finished" 60
press F2
wait_log "Took grenades" 60
wait_log "LoadFX(Sounds\\FX\\WknUse.WAV)" 60
grab "$out/aim.xwd"
wait_log "A grenade thrown" 60
grab "$out/flight.xwd"
wait_log "LoadFX(SOUNDS\\rakexplo.wav)" 60
grab "$out/blast.xwd"
press F12
wait_log "The player has the jeep" 60
wait_log "LoadFX(SOUNDS\\FX\\VCARENG.WAV)" 60
grab "$out/jeep.xwd"

for _ in $(seq 600); do
  kill -0 "$gpid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$gpid" 2>/dev/null && fail "the game did not end within 60 s of the jeep's engine starting"
wait "$gpid"
code=$?
gpid=''
echo "$code" >"$out/exit.txt"
[ "$code" -eq 0 ] || fail "the game ended with exit code $code"
exit 0
