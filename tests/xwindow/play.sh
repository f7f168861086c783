#!/usr/bin/env bash
# Plays the demo mission in a window on an X server of its own, as a player does:
# every key is a real X key event (XTest, through xdotool), SDL chooses its own
# video and render drivers. The main menu's options choose the renderer, "New
# game" starts level 1, the briefing's pages are turned and its tour ended, F12
# takes the game's screenshot early in play, and ESC leaves the
# success screen; the walk to the gate comes from the lobby's replay
# (headless/walk.lbf), so the mission ends in a few seconds. Every step waits
# for the game's log to show that the game is where the step acts, and for the
# pictures it has drawn since (GAME_PICTURE_LOG), never for a time.
#
# Usage: play.sh <game> <demo folder> <hardware|software|glide> <output folder>
#
# Writes into the output folder the screen at six moments (menu.xwd,
# briefing.xwd, start.xwd in the first second of play, play.xwd, guard.xwd when
# the player's shots first hit the post guard, end.xwd; failure.xwd when it
# stops early), the game
# window's place and size in play and the screen's size (geometry.txt: "x y
# width height screen-width screen-height"), the game's exit code (exit.txt) and its
# terminal output (game.out); the game's screenshot stays in the demo folder
# (shot1.tga) and its log there too (error.log). Exits 0 when the game got to
# its end; otherwise says why, lists the windows on the screen, prints the end of
# the game's log and exits 1. A box of the game (a second window), its log's
# "Error:" or "MathError" line, or a game that ends early stops the play at once.
set -uo pipefail

game=$1 demo=$2 renderer=$3 out=$4
log=$demo/error.log
mkdir -p "$out"
rm -f "$out"/*.xwd "$out"/geometry.txt "$out"/exit.txt "$out"/game.out "$log" "$demo"/shot*.tga

for tool in Xvfb xdotool xwininfo xwd; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (tools/deps.sh installs it)" >&2; exit 1; }
done

case $renderer in
  hardware) keys=() started="SetOptions(): Use hardware renderer." ;;
  software) keys=(Right) started="SetOptions(): Use software renderer." ;;
  glide) keys=(Left) started="Start Glide texturemem" ;;
  *) echo "unknown renderer $renderer (hardware, software or glide)" >&2; exit 2 ;;
esac

xpid='' gpid='' display='' wid=''
cleanup() {
  # The game runs in a process group of its own (the lobby and a box's helper
  # with it); the X server is ours alone.
  if [ -n "$gpid" ]; then kill -KILL -- "-$gpid" 2>/dev/null; wait "$gpid" 2>/dev/null; fi
  if [ -n "$xpid" ]; then kill -TERM "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The windows on the screen, one a line: id, name and geometry.
windows() { DISPLAY=$display xwininfo -root -children 2>/dev/null | grep -E '^ +0x'; }

grab() { DISPLAY=$display xwd -root -silent >"$1" 2>/dev/null || rm -f "$1"; }

fail() {
  echo "FAILED ($renderer): $*" >&2
  if [ -n "$display" ]; then
    grab "$out/failure.xwd"
    echo "--- windows on the screen ---" >&2
    windows >&2
  fi
  if [ -f "$log" ]; then
    echo "--- the end of the game's log ($log) ---" >&2
    tail -n 40 "$log" >&2
  fi
  if [ -s "$out/game.out" ]; then
    echo "--- the game's terminal output ---" >&2
    grep -v '^ALSA lib' "$out/game.out" | tail -n 20 >&2
  fi
  exit 1
}

# What must stop the play at once: a box of the game on the screen, a fatal
# error or a math error in its log; check also stops when the game has ended.
check_screen() {
  if [ -n "$wid" ]; then
    local other
    other=$(windows | grep -v "^ *$wid " | head -n 1)
    [ -z "$other" ] || fail "a second window is on the screen (a box?) $1: $other"
  fi
  if [ -f "$log" ]; then
    local line
    line=$(grep -m 1 -E '^Error:|MathError' "$log")
    [ -z "$line" ] || fail "the log shows \"$line\" $1"
  fi
}
check() {
  check_screen "$1"
  if [ -n "$gpid" ] && ! kill -0 "$gpid" 2>/dev/null; then
    wait "$gpid"; local code=$?
    gpid=''
    echo "$code" >"$out/exit.txt"
    fail "the game ended early with exit code $code ($1)"
  fi
}

# Waits up to $2 seconds for the log to show $1; the whole play has 400 s (a
# busy machine).
wait_log() {
  local text=$1 deadline=$((SECONDS + $2))
  while ! grep -qF -- "$text" "$log" 2>/dev/null; do
    check "while waiting for \"$text\""
    [ $SECONDS -lt $deadline ] || fail "no \"$text\" in the log after $2 s"
    [ $SECONDS -lt 400 ] || fail "no \"$text\" in the log when the play had run 400 s"
    sleep 0.1
  done
  check "after \"$text\""
}

# Waits for pictures (wait_pictures, hold_key).
source "$(dirname "$0")/watch.sh"
watch_check=check
wait_pictures() { wait_pictures_of "$log" "$@"; }

# The game window's place and size, and the screen's size, on one line.
geometry() {
  local window screen
  window=$(DISPLAY=$display xwininfo -id "$wid" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
  screen=$(DISPLAY=$display xwininfo -root | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
  echo "$window $screen"
}

press() { hold_key "$log" "$1"; }

# A fresh X server on a free display number, of a common desktop's size.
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

# The game with none of the test hooks but the lobby's replay, SDL left to choose.
unset MENU_SCRIPT MENU_SCRIPT_STEP GAME_EVENT_FEED LOBBY_RECORD LOBBY_END_AFTER WAYLAND_DISPLAY
for v in $(compgen -e | grep '^SDL_'); do unset "$v"; done
set -m  # the game's own process group
(cd "$demo" && DISPLAY=$display LOBBY_REPLAY=headless/walk.lbf GAME_PICTURE_LOG=1 exec "$game" >"$out/game.out" 2>&1) &
gpid=$!
set +m

for _ in $(seq 120); do
  wid=$(DISPLAY=$display timeout 1 xdotool search --sync --onlyvisible --name '^Lumivex$' 2>/dev/null | head -n 1)
  [ -n "$wid" ] && break
  check "before its window showed"
done
[ -n "$wid" ] || fail "the game's window did not show within 120 s"
# The keys go to it, wherever the pointer is.
DISPLAY=$display timeout 5 xdotool windowfocus "$wid" 2>/dev/null
wid=$(printf '0x%x' "$wid")

# The main menu: Options, the renderer (the fifth line), back (onto Options),
# New game (the line above), level 1.
wait_log "Menu: main menu" 120
wait_pictures 10
grab "$out/menu.xwd"
if [ ${#keys[@]} -gt 0 ]; then
  for k in Down Down Return Down Down Down Down "${keys[@]}" Escape Up; do press "$k"; done
else
  press Down
fi
for k in Return Return; do press "$k"; done
wait_log "Menu: new game of level 1" 60
wait_log "$started" 120

# The briefing: its first page, then SPACE until the tour begins, ESC until it ends.
wait_log "------------PRE BRIEF" 240
# The first page stays until SPACE, drawn over the loading screen.
wait_pictures 20
grab "$out/briefing.xwd"
for _ in 1 2 3 4 5 6; do
  grep -qF "InitBriefing" "$log" && break
  press space
  wait_pictures 20 "InitBriefing"
  check "on the briefing's pages"
done
wait_log "InitBriefing" 60
wait_log "------------BRIEF" 120
for _ in 1 2 3 4 5; do
  grep -qF "DoBriefing finished!" "$log" && break
  press Escape
  wait_pictures 40 "DoBriefing finished!"
  check "in the briefing's tour"
done
wait_log "DoBriefing finished!" 60

# Play: the game's screenshot and the screen once the gauges have faded in,
# before the walk to the gate starts (4 s into play) and wins the mission.
wait_log "TotalLoadTime=" 240
wait_log "-----Initialize finished" 60
# The first second of play, the display faded in (ten pictures): the start,
# beside the jeep and the gate.
wait_pictures 25
grab "$out/start.xwd"
wait_pictures 20
for _ in 1 2 3; do
  press F12
  grab "$out/play.xwd"
  for _ in $(seq 100); do [ -f "$demo/shot1.tga" ] && break; check "waiting for shot1.tga"; sleep 0.1; done
  [ -f "$demo/shot1.tga" ] && break
done
geometry >"$out/geometry.txt"
[ -f "$demo/shot1.tga" ] || fail "F12 in play, three times, wrote no shot1.tga"

# At a guard: his first cry when hit, the fight in front of the player.
wait_log 'guard\ggHIT2.wav' 240
grab "$out/guard.xwd"

# The success screen, and ESC ends the game.
wait_log "Succesful mission brief" 240
# The stamp zooms in over 38 passes of the screen.
wait_pictures 45
grab "$out/end.xwd"
check "on the success screen"
for _ in 1 2 3; do
  press Escape
  for _ in $(seq 200); do
    kill -0 "$gpid" 2>/dev/null || break
    check_screen "after ESC on the success screen"
    sleep 0.1
  done
  kill -0 "$gpid" 2>/dev/null || break
done
kill -0 "$gpid" 2>/dev/null && fail "the game did not end after ESC on the success screen, three times"
wait "$gpid"
code=$?
gpid=''
echo "$code" >"$out/exit.txt"
[ "$code" -eq 0 ] || fail "the game ended with exit code $code"
exit 0
