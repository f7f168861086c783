#!/usr/bin/env bash
# Plays a short run of the demo mission in a window on an X server of its own:
# the menu script starts level 1 under the renderer it names, the lobby replays
# the run the test wrote and the event feed the test wrote plays the person at
# the keyboard (it turns the briefing's pages, puts the view behind the player
# and asks for the game's screenshots with F12 as the run gets to each moment).
# The game writes shot<n>.tga into the demo folder; the end of the replay ends it.
#
# Usage: effects.sh <game> <demo folder> <menu script> <event feed> <replay> <output folder>
#
# Exits 0 when the game got to its end with exit code 0; otherwise says why,
# prints the end of the game's log and exits 1.
set -uo pipefail

game=$1 demo=$2 menu=$3 feed=$4 replay=$5 out=$6
log=$demo/error.log
mkdir -p "$out"
rm -f "$log" "$demo"/shot*.tga

command -v Xvfb >/dev/null || { echo "Xvfb is not installed (tools/deps.sh installs it)" >&2; exit 1; }

xpid='' gpid=''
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

exec {fd}>"$out/display.txt"
Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xpid=$!
exec {fd}>&-
display=''
for _ in $(seq 100); do
  display=$(head -n 1 "$out/display.txt" 2>/dev/null)
  [ -n "$display" ] && break
  kill -0 "$xpid" 2>/dev/null || { xpid=''; cat "$out/xvfb.log" >&2; fail "Xvfb did not start"; }
  sleep 0.1
done
[ -n "$display" ] || fail "Xvfb gave no display number within 10 s"

unset MENU_SCRIPT_STEP LOBBY_RECORD LOBBY_END_AFTER LOBBY_TICK_MS WAYLAND_DISPLAY
for v in $(compgen -e | grep '^SDL_'); do unset "$v"; done
set -m
(cd "$demo" && DISPLAY=:$display MENU_SCRIPT=$menu GAME_EVENT_FEED=$feed LOBBY_REPLAY=$replay LOBBY_PACE=fast \
   exec timeout 300 "$game" >"$out/game.out" 2>&1) &
gpid=$!
set +m
wait "$gpid"
code=$?
gpid=''
echo "$code" >"$out/exit.txt"
[ "$code" -eq 0 ] || fail "the game ended with exit code $code"
line=$(grep -m 1 -E '^Error:|MathError' "$log")
[ -z "$line" ] || fail "the log shows \"$line\""
exit 0
