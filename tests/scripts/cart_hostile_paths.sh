#!/usr/bin/env bash
# A hostile cart tries to reach files outside its folders through save, cstore, reload,
# mkdir, cd, ls and load ("..", absolute paths, "~", links out of the folder, a sibling
# folder sharing the root's prefix, overwriting files that are not carts). Nothing outside
# the carts root and the cart store may change, and no non-cart file may be overwritten.
set -u
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy
vexa=${VEXA_BIN:?}
home=$(mktemp -d); trap 'rm -rf "$home"' EXIT
data=$home/.kelvane/vexa
mkdir -p "$data/carts" "$data/cstore" "$data/carts2" "$home/outside"
echo "not a cart" > "$data/carts/notacart.vx"
echo "not a cart" > "$data/cstore/plain.txt"
echo "secret" > "$home/outside/secret.vx"
echo "keep" > "$data/carts2/keep.txt"
ln -s "$home/outside" "$data/carts/link"
ln -s "$home/outside" "$data/cstore/lnk"
ln -s "$home/outside/new.vx" "$data/cstore/dangling.vx"
ln -s "$home/outside/secret.vx" "$data/cstore/points_out.vx"

cart=$home/hostile.vx
cat > "$cart" <<CART
vexa cartridge // kelvane.example/vexa
version 16
__lua__
r=""
function note(v) r=r..tostr(v).."," end
-- save: escapes refused
save("../escape") save("$home/outside/abs") save("~/tilde") save("link/through")
save("notacart") save("../carts2/x")
-- cstore: escapes refused (result 0), a plain name stored (result 10)
note(cstore(0,0,10,"../config.txt")) note(cstore(0,0,10,"$home/outside/abs.vx"))
note(cstore(0,0,10,"~x.vx")) note(cstore(0,0,10,"lnk/x.vx")) note(cstore(0,0,10,"plain.txt"))
note(cstore(0,0,10,"dangling.vx")) note(cstore(0,0,10,"points_out.vx"))
note(cstore(0,0,10,"ok.vx"))
-- reload: nothing read from outside (result 0), the stored file read back (10)
note(reload(0,0,10,"../../../outside/secret.vx")) note(reload(0,0,10,"lnk/secret.vx"))
note(reload(0,0,10,"points_out.vx")) note(reload(0,0,10,"ok.vx"))
-- mkdir and cd
mkdir("../evil") mkdir("link/evil") mkdir("$home/outside/evil") mkdir("sub")
cd("..") cd("../carts2") cd("/../") cd("link") cd("~") cd("sub/../..")
save("after_cd")
cd("sub") save("insub")
local t,ok,txt=ls(),false,false
for n in all(t) do if n=="ok.vx" then ok=true end if n=="plain.txt" then txt=true end end
note(ok) note(txt)
note(load("../config.txt"))
assert(false, r)
CART

snapshot() { (cd "$home" && find . -path ./hostile.vx -prune -o \( -type f -o -type l \) -print | sort |
  grep -v -e '/log.txt$' -e '/config.txt$' -e '/sdl_controllers.txt$' | while read -r f; do
    echo "$f $({ sha1sum <"$f"; } 2>/dev/null | cut -c1-40) $(readlink "$f")"; done); }
before=$(snapshot)
out=$(HOME=$home timeout 50 "$vexa" -x "$cart" 2>/dev/null)
after=$(snapshot)
want="** 0,0,0,0,0,0,0,10,0,0,0,10,true,false,true,"
if ! grep -qxF -- "$want" <<<"$out"; then
  echo "unexpected results:"; echo "$out"; exit 1
fi
# every change must be a new file inside carts/ or cstore/ (not through a link)
changes=$(diff <(echo "$before") <(echo "$after") | grep '^[<>]')
bad=$(grep -v -e '^> ./.kelvane/vexa/carts/[^/]*\.vx ' -e '^> ./.kelvane/vexa/carts/sub/[^/]*\.vx ' \
  -e '^> ./.kelvane/vexa/cstore/[^/]*\.vx ' <<<"$changes")
if [ -n "$bad" ]; then echo "files changed outside the folders:"; echo "$bad"; exit 1; fi
for f in carts/after_cd.vx carts/sub/insub.vx cstore/ok.vx; do
  [ -f "$data/$f" ] || { echo "missing $f"; echo "$changes"; exit 1; }
done
[ -e "$home/outside/new.vx" ] && { echo "wrote through a dangling link"; exit 1; }
[ "$(cat "$data/carts/notacart.vx")" = "not a cart" ] || { echo "non-cart overwritten"; exit 1; }
exit 0
