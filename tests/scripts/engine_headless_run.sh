#!/usr/bin/env bash
# The real player without a window, under SDL's dummy drivers: where log.txt goes, its start-up
# and shut-down lines in order, data.pod loaded from the program's folder, and config.txt
# across runs (sessions counted, clamps, values saved as loaded or at exit).
set -u
fail() { echo "FAIL: $*"; [ -n "${log:-}" ] && [ -f "$log" ] && cat "$log"; exit 1; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
printf 'vexa cartridge\nversion 16\n__lua__\nx=1\n' > "$work/ok.vx"
bindir=$(cd "$(dirname "$VEXA_BIN")" && pwd)

# runs the player headless with the given options; HOME is $work/home unless set to "-"
run() {
  local home=$1; shift
  if [ "$home" = - ]; then
    (cd "$work/cwd" && env -u HOME timeout 30 "$VEXA_BIN" "$@" -x "$work/ok.vx") >/dev/null 2>&1
  else
    HOME=$home timeout 30 "$VEXA_BIN" "$@" -x "$work/ok.vx" >/dev/null 2>&1
  fi
}
# the line number of the first line equal to $2 after line $3 in file $1 (0: missing)
line_after() { awk -v want="$2" -v from="$3" 'NR > from && $0 == want { print NR; exit } END { }' "$1"; }
# every argument after the first is a line that must follow the previous one in the log
in_order() {
  local what=$1 at=0 n; shift
  for l in "$@"; do
    n=$(line_after "$log" "$l" "$at")
    [ -n "$n" ] || fail "$what: '$l' missing or out of order"
    at=$n
  done
}
conf_value() { grep "^$1 " "$cfg" | head -1 | cut -d' ' -f2; }

mkdir -p "$work/home" "$work/cwd"
data=$work/home/.kelvane/vexa
log=$data/log.txt cfg=$data/config.txt

run "$work/home" -sound 300 || fail "first run: status $?"
[ -f "$log" ] || fail "no log.txt in the data folder"
in_order "start-up" "vorn_init" "  platform: Linux" "  vorn_system_init" "  vorn_reset_timer" \
  "  vorn_gui_init" "  vorn_keys_init" "  vorn_text_init" "  vorn_video_init" "  vorn_mouse_init" \
  "  vorn_joystick_init" "ok" "vorn_load_pod: $bindir/data.pod ok " "vorn_exit" "  cmusic_stop" \
  "  vorn_main_exit" "  vorn_config_save" "  vorn_sound_exit" "  vorn_video_exit" \
  "  vorn_joystick_exit" "  vorn_system_exit"
grep -q '^  vorn_items_created: [0-9-]*$' "$log" || fail "no live-object count"
[ "$(tail -1 "$log")" = ok ] || fail "log does not end with ok"
grep -qx 'SDL_OpenAudio ok' "$log" || fail "audio device not opened"

# name, expected value after the first run (an option is clamped like the file's value; the
# volume is saved as at exit)
while read -r key want; do
  [ "$(conf_value "$key")" = "$want" ] || fail "run 1: $key is '$(conf_value "$key")', want $want"
done <<'EOF'
sessions 1
sound_volume 256
foreground_sleep_ms 5
mix_buffer_size 1024
EOF

# file values are clamped when read; an option over a file value is not saved (the sleep is
# saved as loaded); mix_buffer_size 0 from the command line opens no device
sed -i 's/^foreground_sleep_ms .*/foreground_sleep_ms 300/; s/^music_volume .*/music_volume -7/' "$cfg"
run "$work/home" -mix_buffer_size 0 -foreground_sleep_ms 9 || fail "second run: status $?"
grep -qx 'SDL_OpenAudio ok' "$log" && fail "mix_buffer_size 0 opened a device"
while read -r key want; do
  [ "$(conf_value "$key")" = "$want" ] || fail "run 2: $key is '$(conf_value "$key")', want $want"
done <<'EOF'
sessions 2
foreground_sleep_ms 200
music_volume 0
mix_buffer_size 0
EOF

# -home names the data folder itself
run "$work/home" -home "$work/elsewhere" || fail "-home run: status $?"
[ -f "$work/elsewhere/log.txt" ] && [ -f "$work/elsewhere/config.txt" ] || fail "-home: files not in the folder"
[ "$(grep '^sessions ' "$work/elsewhere/config.txt")" = "sessions 1 // number of times program has been run" ] ||
  fail "-home: sessions counted in the wrong file"

# a first run (no config.txt yet) keeps its command-line values for that run only
first=$work/first
run "$work/home" -home "$first" -width 300 -height 200 -desktop "$work/desk" || fail "first run: status $?"
cfg=$first/config.txt
[ "$(grep '^window_size ' "$cfg" | cut -d' ' -f2,3)" = "0 0" ] || fail "first run saved the window size"
[ "$(grep '^desktop_path' "$cfg")" = "desktop_path " ] || fail "first run saved the desktop folder"

# desktop folders that exist come back whole: a last letter outside ASCII, and a path longer
# than a short line
long=$work/$(printf 'd%.0s' $(seq 1 200))/$(printf 'e%.0s' $(seq 1 200))/$(printf 'f%.0s' $(seq 1 200))
for desk in "$work/Bureau$(printf '\xc3\xa9')" "$long"; do
  mkdir -p "$desk"
  printf 'desktop_path %s\n' "$desk" > "$cfg"
  run "$work/home" -home "$first" || fail "desktop run: status $?"
  [ "$(grep '^desktop_path' "$cfg")" = "desktop_path $desk" ] || fail "desktop_path not kept: $desk"
done

# without HOME the files go to the current folder
run - || fail "run without HOME: status $?"
[ -f "$work/cwd/log.txt" ] && [ -f "$work/cwd/config.txt" ] || fail "no HOME: files not in the current folder"
echo ok
