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

play=snow
source "$(dirname "$0")/watch.sh"
logs=("$log")
need Xvfb xdotool xwininfo xwd
press() { hold_key "$log" "$1"; }

start_x
unhook MENU_SCRIPT_STEP GAME_EVENT_FEED LOBBY_RECORD LOBBY_TICK_MS LOBBY_PACE
echo "3 Level=2 Protocol=1 IPNr=127.0.0.1 NrPlayers=1" >"$demo/host.txt"
start_game game "$demo" "$out/game.out" MENU_SCRIPT=host.txt LOBBY_REPLAY=headless/still.lbf \
  LOBBY_PORT=$((32000 + $$ % 8000)) "$game" 0
window_of game
x timeout 5 xdotool windowfocus "$wid" 2>/dev/null

# In play, once the display has faded in.
wait_text "$log" "-----Initialize finished" 240
wait_pictures_of "$log" 60
grab "$out/snow1.xwd"
wait_pictures_of "$log" 15
grab "$out/snow2.xwd"
shoot "$demo"

# The player leaves: the in-game menu, down to Quit.
quit_by_menu game "$log"
[ "$code" -eq 0 ] || fail "the game ended with exit code $code"
exit 0
