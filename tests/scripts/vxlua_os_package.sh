#!/usr/bin/env bash
# vxlua's help and option errors; what of os and package depends on the environment: module
# paths from LUA_PATH / LUA_CPATH (and their _5_2 forms, ";;" for the default), require of a file
# found there, native modules refused, os.getenv, os.exit's status.
set -u
fail() { echo "FAIL: $*"; exit 1; }
vxlua=${VEXA_BUILD:?}/vxlua
[ -x "$vxlua" ] || fail "no vxlua at $vxlua"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
unset LUA_PATH LUA_PATH_5_2 LUA_CPATH LUA_CPATH_5_2

out=$("$vxlua" -h 2>/dev/null); st=$?
[ "$st" = 0 ] || fail "-h: status $st"
case $out in "usage: vxlua "*) ;; *) fail "-h: '$out'" ;; esac
for bad in "-z x.lua" "-y" "-y 0 x.lua" ""; do
  err=$("$vxlua" $bad 2>&1 >/dev/null); st=$?
  [ "$st" = 2 ] || fail "'$bad': status $st"
  case $err in *"usage: vxlua "*) ;; *) fail "'$bad': '$err'" ;; esac
  case $err in *"cannot open"*) fail "'$bad' was taken for a script" ;; esac
done
err=$("$vxlua" -z x.lua 2>&1)
case $err in "vxlua: unknown option '-z'"*) ;; *) fail "-z: '$err'" ;; esac

run() { # run NAME 'script': the script's output (errors included)
  printf '%s\n' "$2" > "$work/$1.lua"
  "$vxlua" "$work/$1.lua" 2>&1
}

def='/usr/local/share/lua/5.2/?.lua;/usr/local/share/lua/5.2/?/init.lua;/usr/local/lib/lua/5.2/?.lua;/usr/local/lib/lua/5.2/?/init.lua;./?.lua'
cdef='/usr/local/lib/lua/5.2/?.so;/usr/local/lib/lua/5.2/loadall.so;./?.so'
show='print(package.path) print(package.cpath)'
check_paths() { # check_paths WHAT EXPECTED-PATH EXPECTED-CPATH ENV...
  local what=$1 want="$2"$'\n'"$3"; shift 3
  got=$(env "$@" "$vxlua" "$work/show.lua" 2>&1)
  [ "$got" = "$want" ] || fail "$what: got '$got'"
}
printf '%s\n' "$show" > "$work/show.lua"
check_paths "defaults" "$def" "$cdef"
check_paths "LUA_PATH" "/a/?.lua" "$cdef" LUA_PATH=/a/?.lua
check_paths "the 5_2 forms first" "/b/?.lua" "/d/?.so" LUA_PATH=/a/?.lua LUA_PATH_5_2=/b/?.lua \
  LUA_CPATH=/c/?.so LUA_CPATH_5_2=/d/?.so
check_paths ";; in the middle" "/a/?.lua;$def;/b/?.lua" ";$cdef;" LUA_PATH='/a/?.lua;;/b/?.lua' LUA_CPATH=';;'

# require of a module file on LUA_PATH: its name and file name as arguments, its entry in loaded
mkdir -p "$work/mods/deep"
cat > "$work/mods/greet.lua" <<'LUA'
local name, file = ...
print("loading", name, (file:gsub(".*/mods/", "mods/")))
return {hello = function() return "hi" end}
LUA
printf 'return "from init"\n' > "$work/mods/deep/init.lua"
printf 'x = = 1\n' > "$work/mods/bad.lua"
: > "$work/mods/native.so"
out=$(cd "$work" && LUA_PATH="$work/mods/?.lua;$work/mods/?/init.lua" LUA_CPATH="$work/mods/?.so" \
  "$vxlua" /dev/stdin 2>&1 <<'LUA'
local g = require "greet"
print(g.hello(), require("greet") == g, package.loaded.greet == g)
print(require "deep")
local function tidy(ok, msg) return ok, (msg:gsub("[^\n\t']*/mods/", "mods/")) end
print(tidy(pcall(require, "bad")))
print(tidy(pcall(require, "native")))
print(tidy(pcall(require, "native.sub")))
print(tidy(pcall(require, "missing")))
LUA
)
want="loading	greet	mods/greet.lua
hi	true	true
from init
false	error loading module 'bad' from file 'mods/bad.lua':
	mods/bad.lua:1: unexpected symbol near '='
false	error loading module 'native' from file 'mods/native.so':
	dynamic libraries not enabled; check your Lua installation
false	error loading module 'native.sub' from file 'mods/native.so':
	dynamic libraries not enabled; check your Lua installation
false	module 'missing' not found:
	no field package.preload['missing']
	no file 'mods/missing.lua'
	no file 'mods/missing/init.lua'
	no file 'mods/missing.so'"
[ "$out" = "$want" ] || fail "require: got
$out"

out=$(VXLUA_PROBE='a b' run getenv 'print(os.getenv("VXLUA_PROBE"), os.getenv("VXLUA_UNSET_PROBE"))')
[ "$out" = "a b	nil" ] || fail "getenv: '$out'"

for c in "os.exit(3)|3" "os.exit(false)|1" "os.exit(true, true)|0" "os.exit()|0"; do
  run exit "print('before') ${c%|*} print('after')" > "$work/out"; st=$?
  [ "$st" = "${c#*|}" ] || fail "${c%|*}: status $st"
  [ "$(cat "$work/out")" = before ] || fail "${c%|*}: printed '$(cat "$work/out")'"
done
exit 0
