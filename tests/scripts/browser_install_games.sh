#!/usr/bin/env bash
# install_games() in a headless run with the player's own data.pod: nothing is preloaded,
# and favourites.txt comes back cleaned (duplicates and entries without lid and file name
# gone, authors and titles cleaned) in the exact line format. install_demos() installs
# nothing from that data.pod and does not fail.
set -u
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy
vexa=${VEXA_BIN:?}
home=$(mktemp -d); trap 'rm -rf "$home"' EXIT
data=$home/.kelvane/vexa
mkdir -p "$data"
{
  printf '|12345               |                     |0      |Some Author!         |                     |My  Game\n'
  printf '|12345               |                     |3      |dup                  |                     |dup title\n'
  printf '|0                   |0                    |0      |me                   |demos/a.vx           |Local ONE\n'
  printf '|                    |                     |0      |nobody               |                     |no lid, no file\n'
  printf 'not an entry\n'
  printf '|abc-def|x|7|AuThOr_With_Long_Name_Here|sub/b.vx.png|Title \x81 glyph\r\n'
  # an online id with a local favourite's file name is that cart again
  printf '|demo|||me|demos/a.vx|same file, but an online id\n'
} >"$data/favourites.txt"
head='vexa cartridge // kelvane.example/vexa
version 16
__lua__'
printf '%s\ninstall_games()\ninstall_demos()\nassert(false, "done")\n' "$head" >"$home/g.vx"
out=$(HOME=$home "$vexa" -x "$home/g.vx" 2>/dev/null)
grep -qxF "** done" <<<"$out" || { echo "the cart did not finish"; echo "$out"; exit 1; }
want=$(printf '%s\n' \
  '|12345                |                     |0      |some_author_     |                     |my  game' \
  '|                     |                     |0      |me               |demos/a.vx           |local one' \
  '|abc-def              |x                    |7      |author_with_long |sub/b.vx.png         |title   glyph')
got=$(cat "$data/favourites.txt")
[ "$got" = "$want" ] || { echo "favourites.txt:"; cat -A "$data/favourites.txt"; echo "wanted:"; echo "$want"; exit 1; }
[ -z "$(find "$home" -name demos -type d)" ] || { echo "a demos folder was made"; exit 1; }
# a second run reads the cleaned file and writes it back unchanged
HOME=$home "$vexa" -x "$home/g.vx" >/dev/null 2>&1
[ "$(cat "$data/favourites.txt")" = "$want" ] || { echo "second run changed the file"; cat "$data/favourites.txt"; exit 1; }
exit 0
