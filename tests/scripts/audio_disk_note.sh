#!/usr/bin/env bash
# Records the player's real output with SDL's disk audio driver while a cart plays one
# square-wave note of pitch 33 (440 Hz) at volume 7, then checks the level and the pitch.
set -u
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export HOME=$work/home; mkdir -p "$HOME"
notes=$(for i in $(seq 32); do printf '21370'; done)
cat > "$work/note.vx" <<CART
vexa cartridge // kelvane.example/vexa
version 16
__lua__
sfx(0)
for i=1,45 do flip() end
__sfx__
00200000$notes
CART
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/out.raw" timeout 60 "$VEXA_BIN" -x "$work/note.vx" >/dev/null 2>&1
st=$?
[ "$st" = 0 ] || fail "exit status $st"
[ -s "$work/out.raw" ] || fail "no audio written"
# one 16-bit sample per line; look inside the sounding stretch, away from its edges
od -An -v -t d2 -w2 "$work/out.raw" | awk '
  { s[NR] = $1 + 0; if (s[NR] != 0) { if (!first) first = NR; last = NR } }
  END {
    if (!first) { print "silent"; exit 1 }
    a = first + 400; b = last - 400
    if (b - a < 4410) { print "too short: " b - a; exit 1 }
    max = -99999; min = 99999; cross = 0
    for (i = a; i <= b; i++) {
      if (s[i] > max) max = s[i]; if (s[i] < min) min = s[i]
      if (i > a && (s[i] < 0) != (s[i - 1] < 0)) cross++
    }
    hz = cross / 2 / ((b - a) / 22050)
    printf "max %d min %d freq %.1f\n", max, min, hz
    if (max != 8062 || min != -8062) exit 2
    if (hz < 436 || hz > 444) exit 3
  }' || fail "level or pitch off"
exit 0
