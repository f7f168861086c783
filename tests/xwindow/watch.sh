# What the windowed plays share, sourced by each once it has set `play` (its
# name in what it reports) and `out` (its output folder): an X server of its
# own, the games it starts (each in a process group of its own, ended with the
# play), the checks that stop a play when a game has gone wrong, the waits for
# a game's log and for the pictures it tells there (GAME_PICTURE_LOG=1, every
# ten), keys held as a person holds them, the game's screenshots and the screen
# grabbed. Every wait is for something the game does, with a generous limit.
#
# A play names each game's log in `logs` (the checks read them, a failure shows
# their ends); it may set `watch_check` to a function of its own that every
# check calls too, with what the play waits for.

declare -A games=()  # each game the play started: its name -> its process (and group) id
logs=() terminals=()
display='' xpid='' wid='' code=''

cleanup() {
  local pid
  for pid in "${games[@]}"; do
    kill -KILL -- "-$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  if [ -n "$xpid" ]; then kill -TERM "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The tools the play runs, or it stops at once.
need() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (tools/deps.sh installs it)" >&2; exit 1; }
  done
}

x() { DISPLAY=$display "$@"; }
# The windows on the screen, one a line: id, name and geometry.
windows() { x xwininfo -root -children 2>/dev/null | grep -E '^ +0x'; }
grab() { x xwd -root -silent >"$1" 2>/dev/null || rm -f "$1"; }

# Stops the play, saying why: the screen then (failure.xwd), the windows on it,
# the end of each game's log and of its terminal output.
fail() {
  echo "FAILED ($play): $*" >&2
  if [ -n "$display" ]; then
    grab "$out/failure.xwd"
    echo "--- windows on the screen ---" >&2
    windows >&2
  fi
  local f
  for f in "${logs[@]}"; do
    [ -f "$f" ] || continue
    echo "--- the end of $f ---" >&2
    grep -av '^Not collision\|^Check \|^Pictures shown: ' "$f" | tail -n 40 >&2
  done
  for f in "${terminals[@]}"; do
    [ -s "$f" ] || continue
    echo "--- the terminal output $f ---" >&2
    grep -av '^ALSA lib' "$f" | tail -n 20 >&2
  done
  exit 1
}

# The game named $1, in what the play reports.
called() { if [ "$1" = game ]; then echo "the game"; else echo "the $1 game"; fi; }

# Where the exit code of the game named $1 is written.
exit_file() { if [ "$1" = game ]; then echo "$out/exit.txt"; else echo "$out/$1-exit.txt"; fi; }

# Stops the play when a game has gone wrong: an "Error:" or "MathError" line in
# a log, a game that has ended (its exit code written), or what the play's own
# watch_check finds; $1 says when.
check() {
  local f line name pid
  for f in "${logs[@]}"; do
    line=$(grep -a -m 1 -E '^Error:|MathError' "$f" 2>/dev/null)
    [ -z "$line" ] || fail "$f shows \"$line\" $1"
  done
  for name in "${!games[@]}"; do
    pid=${games[$name]}
    kill -0 "$pid" 2>/dev/null && continue
    wait "$pid"
    code=$?
    unset "games[$name]"
    echo "$code" >"$(exit_file "$name")"
    fail "$(called "$name") ended early with exit code $code ($1)"
  done
  "${watch_check:-:}" "$1"
}

# A fresh X server on a free display number, of a common desktop's size, that
# answers. An X server that took a number another one was just leaving can give
# it up again and end (its log says why): then a new one, five at the most.
# It does not reset when its last client leaves, as a desktop's server never
# does: one that resets turns away whoever connects meanwhile (on a busy machine
# now and then the game's video start, which looks for the display, lets go of
# it and connects again), and the game would start without a window.
start_x() {
  local fd tries deadline
  for tries in 1 2 3 4 5; do
    deadline=$((SECONDS + 30))
    exec {fd}>"$out/display.txt"
    Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp -noreset >"$out/xvfb.log" 2>&1 &
    xpid=$!
    exec {fd}>&-
    while display=$(head -n 1 "$out/display.txt" 2>/dev/null) && [ -z "$display" ]; do
      kill -0 "$xpid" 2>/dev/null || break
      [ $SECONDS -lt $deadline ] || fail "Xvfb gave no display number within 30 s"
      sleep 0.1
    done
    if [ -n "$display" ]; then
      display=:$display
      if kill -0 "$xpid" 2>/dev/null && x timeout 30 xwininfo -root >/dev/null 2>&1 && kill -0 "$xpid" 2>/dev/null; then
        return
      fi
    fi
    echo "Xvfb (try $tries) gave no display that answers; its log:" >&2
    cat "$out/xvfb.log" >&2
    kill -KILL "$xpid" 2>/dev/null
    wait "$xpid" 2>/dev/null
    xpid='' display=''
  done
  fail "Xvfb gave no display that answers, five times"
}

# The game's environment without the test hooks named (nor a Wayland display
# or any SDL setting: SDL chooses its own drivers).
unhook() {
  unset WAYLAND_DISPLAY "$@"
  local v
  for v in $(compgen -e | grep '^SDL_'); do unset "$v"; done
}

# Starts a game on the play's screen, in a process group of its own, telling
# the pictures it shows:
#   start_game NAME FOLDER TERMINAL [VARIABLE=value ...] PROGRAM [ARGUMENTS]
start_game() {
  local name=$1 dir=$2 terminal=$3
  shift 3
  set -m
  (cd "$dir" && exec env DISPLAY="$display" GAME_PICTURE_LOG=1 "$@" >"$terminal" 2>&1) &
  games[$name]=$!
  set +m
  terminals+=("$terminal")
}

# The window of the game named $1 (the game's title, and not the window $2),
# in `wid`: two minutes at the most.
window_of() {
  local name=$1 other=${2:-none} deadline=$((SECONDS + 120))
  while :; do
    wid=$(x timeout 1 xdotool search --onlyvisible --name '^Lumivex$' 2>/dev/null | grep -vx -- "$other" | head -n 1)
    [ -n "$wid" ] && return
    check "before the window of $(called "$name") showed"
    [ $SECONDS -lt $deadline ] || fail "the window of $(called "$name") did not show within 120 s"
    sleep 0.2
  done
}

# Waits until the file $1 shows $2; the play stops after $3 seconds.
wait_text() {
  local file=$1 text=$2 deadline=$((SECONDS + $3))
  while ! grep -qaF -- "$text" "$file" 2>/dev/null; do
    check "while waiting for \"$text\" in $file"
    [ $SECONDS -lt $deadline ] || fail "no \"$text\" in $file after $3 s"
    sleep 0.1
  done
  check "after \"$text\" in $file"
}

# The pictures the game whose log is $1 has shown, to the ten below.
pictures() {
  local line
  line=$(grep -a '^Pictures shown: ' "$1" 2>/dev/null | tail -n 1)
  line=${line#Pictures shown: }
  if [[ $line =~ ^[0-9]+$ ]]; then echo "$line"; else echo 0; fi
}

# Waits until the game whose log is $1 has shown at least $2 pictures more, or
# until its log shows $3 when that is given; the play stops after 60 s.
wait_pictures_of() {
  local log=$1 until=$(($(pictures "$1") + $2 + 10)) deadline=$((SECONDS + 60))
  while [ "$(pictures "$log")" -lt "$until" ]; do
    [ -n "${3:-}" ] && grep -qaF -- "$3" "$log" 2>/dev/null && return 0
    check "while waiting for $2 pictures"
    [ $SECONDS -lt $deadline ] || fail "fewer than $2 pictures in 60 s"
    sleep 0.05
  done
}

# The frames the lobby whose record is $1 (LOBBY_RECORD) has sent: the game
# plays a tick for each.
frames_sent_to() {
  local size
  size=$(stat -c %s "$1" 2>/dev/null || echo 8)
  echo $(((size - 8) / 65))
}

# Waits until the game has put the pointer back into the box it keeps it in
# (x 10 to 200, y 10 to 180), wherever the mouse took it; $1 says when.
in_box() {
  local deadline=$((SECONDS + 60)) at px py
  while :; do
    at=$(x xdotool getmouselocation 2>/dev/null)
    px=$(sed -n 's/^x:\([0-9]*\) y:\([0-9]*\).*/\1/p' <<<"$at")
    py=$(sed -n 's/^x:\([0-9]*\) y:\([0-9]*\).*/\2/p' <<<"$at")
    [ -n "$px" ] && [ -n "$py" ] || fail "xdotool gave no pointer position ($at) $1"
    if [ "$px" -ge 10 ] && [ "$px" -le 200 ] && [ "$py" -ge 10 ] && [ "$py" -le 180 ]; then
      return
    fi
    check "waiting for the pointer at ($px, $py) $1"
    [ $SECONDS -lt $deadline ] || fail "the pointer stayed at ($px, $py), outside the game's box, 60 s $1"
    sleep 0.02
  done
}

# Waits until the lobby whose record is $1 has sent $2 frames in all; the play
# stops after 120 s.
wait_frames_of() {
  local record=$1 frames=$2 deadline=$((SECONDS + 120))
  while [ "$(frames_sent_to "$record")" -lt "$frames" ]; do
    check "while waiting for the lobby's frame $frames"
    [ $SECONDS -lt $deadline ] || fail "the lobby sent fewer than $frames frames in 120 s"
    sleep 0.02
  done
}

# The key $2 (xdotool's name) held while the game whose log is $1 draws a few
# pictures, so that a game loop polling the keyboard sees it; a quarter second at
# the most (a person's press, short of the key's repeat), for a loop that waits
# for the key to go up draws nothing meanwhile. What a press must do is looked
# for afterwards, and the press made again where it did not.
hold_key() {
  local log=$1 key=$2 until deadline
  until=$(($(pictures "$log") + 13))
  deadline=$(($(date +%s%N) / 1000000 + 250))
  x xdotool keydown "$key"
  while [ "$(pictures "$log")" -lt "$until" ] && [ $(($(date +%s%N) / 1000000)) -lt "$deadline" ]; do
    check "with $key held"
    sleep 0.02
  done
  x xdotool keyup "$key"
}

# F12 (the play's `press`) for the next screenshot of the game whose folder is
# $1: waits for the file; F12 again, twice at the most, when the game did not
# see it. What follows the folder runs right after each press.
shoot() {
  local dir=$1 n deadline
  shift
  n=$(($(ls "$dir"/shot*.tga 2>/dev/null | wc -l) + 1))
  for _ in 1 2 3; do
    press F12
    "$@"
    deadline=$((SECONDS + 20))
    while [ ! -s "$dir/shot$n.tga" ] && [ $SECONDS -lt $deadline ]; do
      check "waiting for shot$n.tga"
      sleep 0.1
    done
    [ -s "$dir/shot$n.tga" ] && return
  done
  fail "F12, three times, wrote no shot$n.tga in $dir"
}

# Waits up to $2 seconds for the game named $1 to end; true when it has, its
# exit code then in `code` and in its exit file.
ended_within() {
  local name=$1 pid=${games[$1]} deadline=$((SECONDS + $2))
  while kill -0 "$pid" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || return 1
    "${watch_check:-:}" "while $(called "$name") ends"
    sleep 0.1
  done
  unset "games[$name]"
  wait "$pid"
  code=$?
  echo "$code" >"$(exit_file "$name")"
}

# The player of the game named $1, whose log is $2, leaves through the in-game
# menu (ESC, down to Quit, Return: the play's `press`); the game ends at once
# (within a minute), its exit code in `code`.
quit_by_menu() {
  local name=$1 log=$2
  for _ in 1 2 3; do
    grep -qaF "Menu: in-game menu" "$log" && break
    press Escape
    wait_pictures_of "$log" 20 "Menu: in-game menu"
  done
  wait_text "$log" "Menu: in-game menu" 60
  for _ in 1 2 3 4 5; do press Down; done
  # The menu takes its keys as they come; Quit ends the game at once.
  x xdotool key Return
  ended_within "$name" 60 || fail "$(called "$name") did not end within 60 s of its Quit"
}
