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

play=effects
source "$(dirname "$0")/watch.sh"
logs=("$log")
need Xvfb

start_x
unhook MENU_SCRIPT_STEP LOBBY_RECORD LOBBY_END_AFTER LOBBY_TICK_MS
start_game game "$demo" "$out/game.out" MENU_SCRIPT="$menu" GAME_EVENT_FEED="$feed" LOBBY_REPLAY="$replay" \
  LOBBY_PACE=fast timeout 300 "$game"
# The event feed plays the person; the end of the replay ends the game.
ended_within game 400 || fail "the game did not end within 400 s"
[ "$code" -eq 0 ] || fail "the game ended with exit code $code"
check "at the end"
exit 0
