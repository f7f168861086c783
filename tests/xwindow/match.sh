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

for tool in Xvfb xdotool xwininfo xwd; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (tools/deps.sh installs it)" >&2; exit 1; }
done

xpid='' hpid='' jpid='' display='' hwid='' jwid=''
cleanup() {
  for pid in "$hpid" "$jpid"; do
    if [ -n "$pid" ]; then kill -KILL -- "-$pid" 2>/dev/null; wait "$pid" 2>/dev/null; fi
  done
  if [ -n "$xpid" ]; then kill -TERM "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

x() { DISPLAY=$display "$@"; }
grab() { x xwd -root -silent >"$1" 2>/dev/null || rm -f "$1"; }

fail() {
  echo "FAILED (match): $*" >&2
  if [ -n "$display" ]; then
    grab "$out/failure.xwd"
    echo "--- windows on the screen ---" >&2
    x xwininfo -root -children 2>/dev/null | grep -E '^ +0x' >&2
  fi
  for who in host join; do
    for f in "$out/$who/host.log" "$out/$who/slave.log"; do
      [ -f "$f" ] || continue
      echo "--- the end of $f ---" >&2
      grep -v '^Not collision\|^Check ' "$f" | tail -n 25 >&2
    done
    if [ -s "$out/$who/out.txt" ]; then
      echo "--- the $who game's terminal ---" >&2
      tail -n 15 "$out/$who/out.txt" >&2
    fi
  done
  exit 1
}

# A game still runs; when it has ended early, the play stops.
alive() {
  local pid=$1 who=$2
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"; local code=$?
    fail "the $who game ended early with exit code $code ($3)"
  fi
  local line
  line=$(grep -h -m 1 -E '^Error:|MathError' "$out/host/host.log" "$out/join/slave.log" 2>/dev/null | head -n 1)
  [ -z "$line" ] || fail "a log shows \"$line\" ($3)"
}

# Waits up to $3 seconds for the file $1 to show $2, while both games run.
wait_text() {
  local file=$1 text=$2 deadline=$((SECONDS + $3))
  while ! grep -qF -- "$text" "$file" 2>/dev/null; do
    [ -n "$hpid" ] && alive "$hpid" host "waiting for \"$text\" in $file"
    [ -n "$jpid" ] && alive "$jpid" joining "waiting for \"$text\" in $file"
    [ $SECONDS -lt $deadline ] || fail "no \"$text\" in $file after $3 s"
    sleep 0.1
  done
}

# Waits for pictures (hold_key) as well as for the logs.
source "$(dirname "$0")/watch.sh"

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
    [ $SECONDS -lt $deadline ] || fail "window $wid did not take the focus"
    sleep 0.1
  done
}

# F12 in the game whose folder is $1: waits for its next screenshot file (F12
# again, twice at the most, when the game did not see it).
shoot() {
  local dir=$1 n deadline
  n=$(($(ls "$dir"/shot*.tga 2>/dev/null | wc -l) + 1))
  for _ in 1 2 3; do
    press F12
    deadline=$((SECONDS + 10))
    while [ ! -s "$dir/shot$n.tga" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    [ -s "$dir/shot$n.tga" ] && return
  done
  fail "F12, three times, wrote no shot$n.tga in $dir"
}

# The mouse moved right by $1 moves of 8 pixels, one every 15 ms.
turn() {
  local moves=() i
  for ((i = 0; i < $1; ++i)); do moves+=(mousemove_relative -- 8 0 sleep 0.015); done
  x xdotool "${moves[@]}"
}

# The game's window: the game's title, and not the window $3 (the other game's).
window_of() {
  local pid=$1 who=$2 other=${3:-} wid=''
  for _ in $(seq 300); do
    wid=$(x timeout 1 xdotool search --onlyvisible --name '^Lumivex$' 2>/dev/null | grep -vx -- "${other:-none}" | head -n 1)
    [ -n "$wid" ] && break
    alive "$pid" "$who" "before its window showed"
    sleep 0.2
  done
  [ -n "$wid" ] || fail "the $who game's window did not show within a minute or more"
  echo "$wid"
}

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

# The games with none of the test hooks but the host lobby's record, SDL left to
# choose; a port of their own.
unset MENU_SCRIPT_STEP GAME_EVENT_FEED LOBBY_REPLAY LOBBY_END_AFTER LOBBY_PACE LOBBY_TICK_MS LOBBY_RAND WAYLAND_DISPLAY
for v in $(compgen -e | grep '^SDL_'); do unset "$v"; done
export LOBBY_PORT=$((42000 + $$ % 20000))
echo "3 Level=2 Protocol=1 IPNr=127.0.0.1 NrPlayers=2" >"$out/host/match.txt"
echo "4 Level=2 Protocol=1 IPNr=127.0.0.1 PlayerName=Bob" >"$out/join/match.txt"
set -m  # each game in a process group of its own
(cd "$out/host" && DISPLAY=$display MENU_SCRIPT=match.txt LOBBY_RECORD="$out/match.lbf" GAME_PICTURE_LOG=1 \
   exec "$game" 0 >out.txt 2>&1) &
hpid=$!
set +m
hwid=$(window_of "$hpid" host) || exit 1
wait_text "$out/host/host.log" "-----Initialize finished" 240
set -m
(cd "$out/join" && DISPLAY=$display MENU_SCRIPT=match.txt GAME_PICTURE_LOG=1 exec "$game" 1 >out.txt 2>&1) &
jpid=$!
set +m
jwid=$(window_of "$jpid" joining "$hwid") || exit 1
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
    [ $SECONDS -lt $deadline ] || fail "the $who game did not take the tap of 1 within 60 s"
    sleep 0.1
  done
  shoot "$dir"
  alive "$hpid" host "after the $who player's turn"
  alive "$jpid" joining "after the $who player's turn"
done

# The joining player leaves on purpose, his window on top: the host's window is
# shown again once his has gone.
focus "$jwid" "$out/join/slave.log"
grab "$out/joined.xwd"
for _ in 1 2 3; do
  grep -qF "Menu: in-game menu" "$out/join/slave.log" && break
  press Escape
  wait_pictures_of "$out/join/slave.log" 20 "Menu: in-game menu"
done
wait_text "$out/join/slave.log" "Menu: in-game menu" 60
for _ in 1 2 3 4 5; do press Down; done
press Return
deadline=$((SECONDS + 60))
while kill -0 "$jpid" 2>/dev/null; do
  [ $SECONDS -lt $deadline ] || fail "the joining game did not end within 60 s of its Quit"
  sleep 0.1
done
wait "$jpid"
echo $? >"$out/join-exit.txt"
jpid=''
wait_text "$out/host/out.txt" "Bob (player 1) left the match" 60
deadline=$((SECONDS + 60))
while :; do
  grab "$out/exposed.xwd"
  cmp -s "$out/exposed.xwd" "$out/joined.xwd" || break
  [ $SECONDS -lt $deadline ] || fail "the screen still shows the joining game's last picture 60 s after it ended"
  sleep 0.2
done

# The host's player leaves too.
focus "$hwid" "$out/host/host.log"
for _ in 1 2 3; do
  grep -qF "Menu: in-game menu" "$out/host/host.log" && break
  press Escape
  wait_pictures_of "$out/host/host.log" 20 "Menu: in-game menu"
done
wait_text "$out/host/host.log" "Menu: in-game menu" 60
for _ in 1 2 3 4 5; do press Down; done
press Return
deadline=$((SECONDS + 60))
while kill -0 "$hpid" 2>/dev/null; do
  [ $SECONDS -lt $deadline ] || fail "the host's game did not end within 60 s of its Quit"
  sleep 0.1
done
wait "$hpid"
echo $? >"$out/host-exit.txt"
hpid=''
exit 0
