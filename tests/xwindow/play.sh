#!/usr/bin/env bash
# Plays the demo mission in a window on an X server of its own, as a player does:
# every key is a real X key event (XTest, through xdotool), SDL chooses its own
# video and render drivers. The main menu's options choose the renderer, "New
# game" starts level 1, the briefing's pages are turned and its tour ended, F12
# takes the game's screenshot early in play, and ESC leaves the
# success screen; the walk to the gate comes from the lobby's replay
# (headless/walk.lbf), so the mission ends in a few seconds. Every step waits
# for the game's log to show that the game is where the step acts, for the
# pictures it has drawn since (GAME_PICTURE_LOG) or for the frames of play the
# lobby has sent (its record, frames.lbf), never for a time.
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
rm -f "$out"/*.xwd "$out"/geometry.txt "$out"/exit.txt "$out"/game.out "$log" "$demo"/shot*.tga "$demo"/frames.lbf

case $renderer in
  hardware) keys=() started="SetOptions(): Use hardware renderer." ;;
  software) keys=(Right) started="SetOptions(): Use software renderer." ;;
  glide) keys=(Left) started="Start Glide texturemem" ;;
  *) echo "unknown renderer $renderer (hardware, software or glide)" >&2; exit 2 ;;
esac

play=$renderer
source "$(dirname "$0")/watch.sh"
logs=("$log")
need Xvfb xdotool xwininfo xwd

# A box of the game (a second window on the screen) stops the play too.
second_window() {
  [ -n "$wid" ] || return 0
  local other
  other=$(windows | grep -v "^ *$wid " | head -n 1)
  [ -z "$other" ] || fail "a second window is on the screen (a box?) $1: $other"
}
watch_check=second_window

wait_log() { wait_text "$log" "$@"; }
wait_pictures() { wait_pictures_of "$log" "$@"; }
press() { hold_key "$log" "$1"; }

# The game window's place and size, and the screen's size, on one line.
geometry() {
  local window screen
  window=$(x xwininfo -id "$wid" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
  screen=$(x xwininfo -root | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
  echo "$window $screen"
}

start_x
# The game with none of the test hooks but the lobby's replay.
unhook MENU_SCRIPT MENU_SCRIPT_STEP GAME_EVENT_FEED LOBBY_RECORD LOBBY_END_AFTER
start_game game "$demo" "$out/game.out" LOBBY_REPLAY=headless/walk.lbf LOBBY_RECORD=frames.lbf "$game"
window_of game
# The keys go to it, wherever the pointer is.
x timeout 5 xdotool windowfocus "$wid" 2>/dev/null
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

# Play: the game's screenshot and the screen once the gauges have faded in (ten
# pictures), before the walk to the gate starts (145 frames, 4 s into play)
# and wins the mission. However few pictures a busy machine draws, the frames
# tell the moment of play: the start one second in, the screenshot two seconds
# in (at the frame the hardware device's own screenshot is taken at).
wait_log "TotalLoadTime=" 240
wait_log "-----Initialize finished" 60
wait_pictures 10
wait_frames_of "$demo/frames.lbf" 36
grab "$out/start.xwd"
wait_frames_of "$demo/frames.lbf" 72
shoot "$demo" grab "$out/play.xwd"
geometry >"$out/geometry.txt"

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
  ended_within game 20 && break
done
[ -n "$code" ] || fail "the game did not end after ESC on the success screen, three times"
[ "$code" -eq 0 ] || fail "the game ended with exit code $code"
exit 0
