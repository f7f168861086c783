# What the windowed plays wait for besides the lines of the game's log: the
# pictures the game has shown, which it tells in its log every ten
# (GAME_PICTURE_LOG=1 in its environment). Sourced by the plays, after they
# have defined `fail` (stops the play, saying why) and set `display`; a play
# may set `watch_check` to a function the waits call with what they wait for
# (it stops the play when the game has gone wrong).

# The pictures the game whose log is $1 has shown, to the ten below.
pictures() {
  local line
  line=$(grep -a '^Pictures shown: ' "$1" 2>/dev/null | tail -n 1)
  line=${line#Pictures shown: }
  if [[ $line =~ ^[0-9]+$ ]]; then echo "$line"; else echo 0; fi
}

# Waits until the game whose log is $1 has shown at least $2 pictures more, or
# until its log shows $3 when that is given; the play stops after 60 s.
# (The plays of one game call it wait_pictures, with their log.)
wait_pictures_of() {
  local log=$1 until=$(($(pictures "$1") + $2 + 10)) deadline=$((SECONDS + 60))
  while [ "$(pictures "$log")" -lt "$until" ]; do
    [ -n "${3:-}" ] && grep -qF -- "$3" "$log" 2>/dev/null && return 0
    "${watch_check:-:}" "while waiting for $2 pictures"
    [ $SECONDS -lt $deadline ] || fail "fewer than $2 pictures in 60 s"
    sleep 0.05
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
  DISPLAY=$display xdotool keydown "$key"
  while [ "$(pictures "$log")" -lt "$until" ] && [ $(($(date +%s%N) / 1000000)) -lt "$deadline" ]; do
    "${watch_check:-:}" "with $key held"
    sleep 0.02
  done
  DISPLAY=$display xdotool keyup "$key"
}
