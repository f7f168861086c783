#!/usr/bin/env bash
# Plays a match of two games in one X server of its own, as two players at one
# screen do: each game in its window over the whole screen, the keys and the
# mouse real X events (XTest, through xdotool), SDL choosing its own drivers, no
# replayed controls. The host's game hosts the demo's match level and a second
# game joins it (player "Bob"). In each window in turn the player turns a full
# circle with the mouse, in small moves a person makes (8 pixels every 15 ms,
# well within what one tick carries), taking the game's screenshot (F12) before,
# half way and after; then taps "1" the way xdotool's plain key does (down and up
# at once), which chooses the knife ("Weapon 1 in hand" in its log) and shows
# the weapon strip, and takes a screenshot of that. Then the joining player leaves through the in-game menu
# (ESC, down to Quit, Return), and the host's player after him.
#
# Usage: match.sh <game> <demo folder> <output folder>
#
# Writes into the output folder: host/ and join/, each game's copy of the demo
# with its log, its terminal output (out.txt) and its screenshots shot2.tga
# (before the turn; shot1.tga is the first after the focus came), shot3.tga
# (half way), shot4.tga (after it) and shot5.tga (after the tap); the host lobby's record of every frame it sent (match.lbf);
# the screen while the joining game's window is on top (joined.xwd) and once it
# has closed (exposed.xwd: the host's window shown again); each game's exit
# code (host-exit.txt, join-exit.txt). Exits 0 when both games got to their end;
# otherwise says why, prints the end of the logs and exits 1.
set -uo pipefail

game=$1 demo=$2 out=$3
mkdir -p "$out"
rm -rf "$out/host" "$out/join"
rm -f "$out"/*.xwd "$out"/*.txt "$out/match.lbf"
cp -r "$demo" "$out/host" && cp -r "$demo" "$out/join" || { echo "cannot copy the demo" >&2; exit 1; }

play=match
source "$(dirname "$0")/watch.sh"
logs=("$out/host/host.log" "$out/join/slave.log")
need Xvfb xdotool xwininfo xwd

# A key held as a person holds it, while the game that has the keys (focus)
# draws a few pictures (hold_key).
keylog=''
press() { hold_key "$keylog" "$1"; }

# Raises the window and gives it the keys; waits until the game whose log is $2
# says that it has them (unless it has them already).
focus() {
  local wid=$1 log=$2 deadline=$((SECONDS + 60)) before
  keylog=$log
  if [ "$(x xdotool getwindowfocus 2>/dev/null)" = "$wid" ] &&
    [ "$(grep "^The window " "$log" | tail -n 1)" = "The window has the focus" ]; then
    return
  fi
  before=$(grep -c "^The window has the focus" "$log")
  x xdotool windowraise "$wid" windowfocus "$wid" 2>/dev/null
  while [ "$(grep -c "^The window has the focus" "$log")" -le "$before" ]; do
    check "while window $wid takes the focus"
    [ $SECONDS -lt $deadline ] || fail "window $wid did not take the focus"
    sleep 0.1
  done
}

# The mouse moved right by $1 moves of 8 pixels, one every 15 ms. Once the
# pointer has left the box the game keeps it in, the next move waits until the
# game has put it back, as a person's hand waits for a game that has stalled:
# the pointer never reaches the screen's edge, where the travel would end.
turn() {
  local i at
  for ((i = 0; i < $1; ++i)); do
    x xdotool mousemove_relative -- 8 0 sleep 0.015
    at=$(x xdotool getmouselocation 2>/dev/null)
    at=$(sed -n 's/^x:\([0-9]*\) .*/\1/p' <<<"$at")
    [ -n "$at" ] && [ "$at" -le 200 ] || in_box "during the turn"
  done
}

start_x
# The games with none of the test hooks but the host lobby's record; a port of
# their own.
unhook MENU_SCRIPT_STEP GAME_EVENT_FEED LOBBY_REPLAY LOBBY_END_AFTER LOBBY_PACE LOBBY_TICK_MS LOBBY_RAND
export LOBBY_PORT=$((42000 + $$ % 20000))
echo "3 Level=2 Protocol=1 IPNr=127.0.0.1 NrPlayers=2" >"$out/host/match.txt"
echo "4 Level=2 Protocol=1 IPNr=127.0.0.1 PlayerName=Bob" >"$out/join/match.txt"
start_game host "$out/host" "$out/host/out.txt" MENU_SCRIPT=match.txt LOBBY_RECORD="$out/match.lbf" "$game" 0
window_of host
hwid=$wid
wait_text "$out/host/host.log" "-----Initialize finished" 240
start_game join "$out/join" "$out/join/out.txt" MENU_SCRIPT=match.txt "$game" 1
window_of joining "$hwid"
jwid=$wid
wait_text "$out/join/slave.log" "-----Initialize finished" 240
wait_text "$out/host/out.txt" "Bob (player 1) joins the match" 60

# Each player turns a full circle, and taps "1".
for who in host join; do
  if [ $who = host ]; then wid=$hwid log=$out/host/host.log; else wid=$jwid log=$out/join/slave.log; fi
  dir=$out/$who
  # The pointer comes to the middle of the window while the game lacks the
  # focus (its travel then is none of the game's), then the game gets the keys.
  x xdotool mousemove 100 100
  focus "$wid" "$log"
  # A game without the focus draws nothing: its first screenshot after it can
  # still show the picture of before (the loading screen of a game that lost
  # the focus at once). The next ones show the frames drawn since.
  shoot "$dir"
  shoot "$dir"
  turn 143
  shoot "$dir"
  turn 143
  shoot "$dir"
  chosen=$(grep -c "^Weapon 1 in hand" "$log")
  x xdotool key 1
  deadline=$((SECONDS + 60))
  while [ "$(grep -c "^Weapon 1 in hand" "$log")" -le "$chosen" ]; do
    check "after the tap of 1 in the $who game"
    [ $SECONDS -lt $deadline ] || fail "the $who game did not take the tap of 1 within 60 s"
    sleep 0.1
  done
  # The strip fades in over the pictures after the choice, however late a busy
  # machine draws them.
  wait_pictures_of "$log" 30
  shoot "$dir"
  check "after the $who player's turn"
done

# The joining player leaves on purpose, his window on top: the host's window is
# shown again once his has gone.
focus "$jwid" "$out/join/slave.log"
grab "$out/joined.xwd"
quit_by_menu join "$out/join/slave.log"
wait_text "$out/host/out.txt" "Bob (player 1) left the match" 60
deadline=$((SECONDS + 60))
while :; do
  grab "$out/exposed.xwd"
  cmp -s "$out/exposed.xwd" "$out/joined.xwd" || break
  check "while the joining game's window goes"
  [ $SECONDS -lt $deadline ] || fail "the screen still shows the joining game's last picture 60 s after it ended"
  sleep 0.2
done

# The host's player leaves too.
focus "$hwid" "$out/host/host.log"
quit_by_menu host "$out/host/host.log"
exit 0
