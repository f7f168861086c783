#!/usr/bin/env bash
# Builds the game, writes the demo data and plays the demo mission. With a
# display it shows the menu and plays in a window; without one it plays itself:
# the menu script starts level 1, the event feed turns the briefing's pages, ends
# its tour, takes a screenshot and opens the in-game menu, and the lobby replays
# the recorded winning run (LOBBY_REPLAY may name another of headless/).
set -euo pipefail
cd "$(dirname "$0")"
# A match's command line is checked before anything is built.
usage() {
  echo "play.sh: $1" >&2
  echo "usage: ./play.sh host [IPv4 address] | ./play.sh join <IPv4 address>" >&2
  echo "       (PLAYERS=<1 to 16> for the host, NAME=<1 to 19 letters, digits, - or _> for a player;" >&2
  echo "        the score table shows a name's first 3 characters)" >&2
  exit 2
}
ipv4() {
  local IFS=. octet
  [[ $1 =~ ^[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}$ ]] || return 1
  for octet in $1; do ((10#$octet <= 255)) || return 1; done
}
if [ "${1:-}" = host ] || [ "${1:-}" = join ]; then
  [ $# -le 2 ] || usage "too many arguments"
  if [ "$1" = join ] && [ -z "${2:-}" ]; then usage "join needs the host's address"; fi
  ipv4 "${2-127.0.0.1}" || usage "\"${2:-}\" is not an IPv4 address (four numbers 0 to 255 joined by dots)"
  if [ "$1" = join ] && { [ "$2" = 0.0.0.0 ] || [ "$2" = 255.255.255.255 ]; }; then
    usage "$2 is no host's address: join at the address the host's game hosts at"
  fi
  [[ ${PLAYERS:-2} =~ ^[0-9]{1,2}$ ]] && ((10#${PLAYERS:-2} >= 1 && 10#${PLAYERS:-2} <= 16)) ||
    usage "PLAYERS=\"${PLAYERS:-}\" is not a number of players from 1 to 16"
  [[ ${NAME:-P$$} =~ ^[A-Za-z0-9_-]{1,19}$ ]] ||
    usage "NAME=\"${NAME:-}\" is not a player name of 1 to 19 letters, digits, - or _"
fi
tools/deps.sh
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B build >/dev/null
cmake --build build -j "$jobs" --target game mkdemo lobby Menudll
build/mkdemo build/demo
# A match: "host [address]" hosts level 2 (on 127.0.0.1 unless told), "join
# <address>" joins the match hosted there; each game plays in its own copy of the
# demo. Without a display each plays itself from the controls mkdemo writes.
if [ "${1:-}" = host ] || [ "${1:-}" = join ]; then
  role=$1
  address=${2:-127.0.0.1}
  folder=build/demo-$role
  rm -rf "$folder"
  cp -r build/demo "$folder"
  cd "$folder"
  if [ "$role" = host ]; then
    echo "3 Level=2 Protocol=1 IPNr=$address NrPlayers=$((10#${PLAYERS:-2}))" > match.txt
    replay=headless/match0.lbf log=0
  else
    echo "4 Level=2 Protocol=1 IPNr=$address PlayerName=${NAME:-P$$}" > match.txt
    replay=headless/match1.lbf log=1
  fi
  export MENU_SCRIPT=match.txt
  unset MENU_SCRIPT_STEP
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export LOBBY_REPLAY=$replay
  fi
  exec ../game "$log"
fi
cd build/demo
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export MENU_SCRIPT=headless/menu.txt GAME_EVENT_FEED=headless/feed.txt LOBBY_REPLAY=${LOBBY_REPLAY:-headless/walk.lbf}
  unset MENU_SCRIPT_STEP
fi
exec ../game "$@"
