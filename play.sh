#!/usr/bin/env bash
# Builds the game, writes the demo data and plays the demo mission. With a
# display it shows the menu and plays in a window; without one it plays itself:
# the menu script starts level 1, the event feed turns the briefing's pages, ends
# its tour, takes a screenshot and opens the in-game menu, and the lobby replays
# a recorded walk to the way out.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B build >/dev/null
cmake --build build -j "$jobs" --target game mkdemo lobby Menudll
build/mkdemo build/demo
cd build/demo
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export MENU_SCRIPT=headless/menu.txt GAME_EVENT_FEED=headless/feed.txt LOBBY_REPLAY=headless/walk.lbf
  unset MENU_SCRIPT_STEP
fi
exec ../game "$@"
