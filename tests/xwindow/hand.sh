#!/usr/bin/env bash
# Plays the demo mission by hand in a window on an X server of its own: every key
# a real X key event (XTest, through xdotool), SDL choosing its own drivers, and
# no replayed controls: the lobby sends what the keys do. At the main menu the
# player opens the options and goes back with ESC (the cursor stays on
# "Options"), then Up to "New game" and level 1; the briefing's pages are turned
# and its tour ended. In play, 20 of the lobby's frames after its start, he
# walks ahead and west over the machine pistol (W and A held together for 55 of
# the lobby's frames, as the recorded walk does; the lobby is held while the keys
# go down and up, so that each walk is exactly as long on a busy machine), taps
# "5" the way xdotool's plain key does (down and up at once) and then "1": the
# machine pistol in hand, then the knife, a screenshot (F12) of each. He walks
# back to the jeep and gets in (E), takes a screenshot there, moves the mouse far
# out of the box the game keeps the pointer in, and out again the other way, and
# waits each time until the game has put the pointer back; then he gets out (E).
# ESC opens the in-game menu, and Down to "Quit" and Return end the game.
#
# Usage: hand.sh <game> <demo folder> <output folder>
#
# Writes into the output folder the screen at the main menu (menu.xwd), on the
# options page (options.xwd) and back from it (back.xwd), the game's exit code
# (exit.txt) and its terminal output (game.out); the screenshots shot1.tga (the
# machine pistol in hand), shot2.tga (the knife) and shot3.tga (in the jeep) stay
# in the demo folder, and the log there too (error.log). Exits 0 when the game
# got to its end; otherwise says why, prints the end of the log and exits 1.
set -uo pipefail

game=$1 demo=$2 out=$3
log=$demo/error.log
mkdir -p "$out"
rm -f "$out"/*.xwd "$out"/exit.txt "$out"/game.out "$log" "$demo"/shot*.tga

play="by hand"
source "$(dirname "$0")/watch.sh"
logs=("$log")
need Xvfb xdotool xwininfo xwd

wait_log() { wait_text "$log" "$@"; }

# A key held a while, as a person presses it.
press() {
  x xdotool keydown "$1" && sleep 0.2 && x xdotool keyup "$1"
  sleep 0.2
}

# The frames the lobby has sent, by its record.
frames_sent() { frames_sent_to "$demo/frames.lbf"; }

# The lobby's hold (LOBBY_HOLD): while the file is there it sends no frame past
# the count in it, and it logs (into the game's terminal output) what its next
# frame would be coded from.
hold=$(cd "$demo" && pwd)/hold
hold_at() { echo "$1" >"$hold.new" && mv -f "$hold.new" "$hold"; }

# The scan codes of the keys named (xdotool's names) in rising order, as the
# lobby logs them.
scan_codes() {
  local key
  for key; do
    case $key in
      w) echo 0x11 ;; e) echo 0x12 ;; a) echo 0x1e ;; s) echo 0x1f ;; d) echo 0x20 ;;
      *) fail "no scan code known for the key $key" ;;
    esac
  done | sort | tr '\n' ' ' | sed 's/ $//'
}

# Waits until the lobby, held, logs after the byte $1 of the terminal output
# that its next frame is coded from the keys $3 down (scan codes, or "none"),
# at the frame count $2 (a pattern); that count in `held_at`.
held_at=''
held_with() {
  local from=$1 at=$2 keys=$3 line deadline=$((SECONDS + 120))
  while :; do
    line=$(tail -c +$((from + 1)) "$out/game.out" | grep -a -m 1 -E "^lobby: held after frame $at: down $keys;")
    [ -n "$line" ] && break
    check "waiting for the lobby to see the keys $keys"
    [ $SECONDS -lt $deadline ] || fail "the lobby, held, did not see the keys $keys within 120 s"
    sleep 0.01
  done
  line=${line#lobby: held after frame }
  held_at=${line%%:*}
}

# The frame count the lobby is held at, once it has seen the keys up; empty
# while it goes on.
holding=''

# The lobby held where it is, with no keys down.
hold_here() {
  [ -n "$holding" ] && return
  local from
  from=$(stat -c %s "$out/game.out")
  hold_at "$(frames_sent)"
  held_with "$from" "[0-9]+" none
  holding=$held_at
}

# The lobby goes on at its pace.
go_on() {
  rm -f "$hold"
  holding=''
}

# $1 frames with no keys down, and the lobby held after them.
idle() {
  local from
  hold_here
  from=$(stat -c %s "$out/game.out")
  hold_at $((holding + $1))
  held_with "$from" $((holding + $1)) none
  holding=$held_at
}

# The keys $2... held in exactly $1 of the lobby's frames, however the game and
# the lobby keep up: the lobby is held before the keys go down, goes on for $1
# frames once it has seen them down, and is held after them until it has seen
# them up. (Held, the lobby sends no ticks: the world waits.) Walks one after
# another with a count of idle frames between go the same way every time.
walk() {
  local ticks=$1 from codes key
  shift
  codes=$(scan_codes "$@")
  hold_here
  from=$(stat -c %s "$out/game.out")
  for key in "$@"; do x xdotool keydown "$key"; done
  held_with "$from" "$holding" "$codes"
  from=$(stat -c %s "$out/game.out")
  hold_at $((holding + ticks))
  held_with "$from" $((holding + ticks)) "$codes"
  for key in "$@"; do x xdotool keyup "$key"; done
  held_with "$from" "$held_at" none
  holding=$held_at
  echo "$* held in frames $((held_at - ticks + 1)) to $held_at"
}

# A tap of the key $1 the way xdotool's plain key makes it (down and up at
# once), until the log shows $2: made again, three times at the most, when a
# game too busy to read its keyboard for half a second let it go by.
tap() {
  local n deadline
  for n in 1 2 3; do
    x xdotool key "$1"
    deadline=$((SECONDS + 20))
    while [ $SECONDS -lt $deadline ]; do
      grep -qaF -- "$2" "$log" 2>/dev/null && return
      check "waiting for \"$2\" after a tap of $1"
      sleep 0.1
    done
    echo "the tap of $1 went by unseen (try $n)"
  done
  fail "no \"$2\" in $log after three taps of $1"
}

# The mouse moved by $1, $2 pixels in 50 small moves, one every 15 ms.
glide() {
  local moves=() i
  for ((i = 0; i < 50; ++i)); do moves+=(mousemove_relative -- $(($1 / 50)) $(($2 / 50)) sleep 0.015); done
  x xdotool "${moves[@]}"
}

start_x
# The game with none of the test hooks but the log of the pictures shown, the
# lobby's record of the frames it sent and its hold for the walks.
unhook MENU_SCRIPT MENU_SCRIPT_STEP GAME_EVENT_FEED LOBBY_RECORD LOBBY_REPLAY LOBBY_END_AFTER LOBBY_PACE LOBBY_HOLD
# No frames until the play is under way: it starts on the same frame every time.
hold_at 0
start_game game "$demo" "$out/game.out" LOBBY_RECORD=frames.lbf LOBBY_HOLD="$hold" "$game"
window_of game
x timeout 5 xdotool windowfocus "$wid" 2>/dev/null

# The main menu: Options, back with ESC (onto Options), Up to New game, level 1.
wait_log "Menu: main menu" 120
wait_pictures_of "$log" 10
grab "$out/menu.xwd"
for k in Down Down Return; do press "$k"; done
wait_pictures_of "$log" 10
grab "$out/options.xwd"
press Escape
wait_pictures_of "$log" 10
grab "$out/back.xwd"
for k in Up Return Return; do press "$k"; done
wait_log "Menu: new game of level 1" 60

# The briefing: SPACE until the tour begins, ESC until it ends.
wait_log "------------PRE BRIEF" 240
for _ in 1 2 3 4 5 6 7 8; do
  grep -qF "InitBriefing" "$log" && break
  press space
  wait_pictures_of "$log" 20 "InitBriefing"
  check "on the briefing's pages"
done
wait_log "InitBriefing" 60
wait_log "------------BRIEF" 120
for _ in 1 2 3 4 5; do
  grep -qF "DoBriefing finished!" "$log" && break
  press Escape
  wait_pictures_of "$log" 40 "DoBriefing finished!"
  check "in the briefing's tour"
done
wait_log "DoBriefing finished!" 60
wait_log "-----Initialize finished" 240

# Ahead and west over the machine pistol, then a tap of 5 and one of 1.
held_with 0 0 none
holding=0
idle 20
walk 55 w a
go_on
# Each screenshot a few dozen pictures after the game took the key, when the
# weapon it put in hand is drawn and the gauge has faded in.
tap 5 "Weapon 5 in hand"
wait_pictures_of "$log" 30
shoot "$demo"
tap 1 "Weapon 1 in hand"
wait_pictures_of "$log" 30
shoot "$demo"

# Back and east to the jeep by the gate, and in (E). The mouse, moved as a
# person moves it, takes the pointer well out of the game's box, right and down,
# then as far back, left and up to the screen's edge: each time the game puts it
# back (the jeep's controls count the mouse's travel, as the look on foot does).
# A screenshot in the jeep, and out again (E). E is held for as many of the
# lobby's frames as a person's press lasts.
walk 20 s
idle 4
walk 95 d
idle 4
walk 7 e
go_on
wait_log "The player has the jeep" 60
wait_pictures_of "$log" 30
shoot "$demo"
glide 400 200
in_box "after the mouse went right and down in the jeep"
echo "the pointer is back in the game's box after the mouse went right and down"
glide -400 -200
in_box "after the mouse went left and up in the jeep"
echo "the pointer is back in the game's box after the mouse went left and up"
walk 7 e
go_on
wait_log "ChangeVehicle(player=0)" 60

# The in-game menu, down to Quit (which ends the game as the menu takes it).
quit_by_menu game "$log"
[ "$code" -eq 0 ] || fail "the game ended with exit code $code"
exit 0
