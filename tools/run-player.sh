#!/usr/bin/env bash
# Starts the player of a build folder: run-player.sh <build folder> [player options...]
#
# Without CART the player starts in the build folder on the data.pod the build made.
# With CART (a .vx file, absolute or relative to the current folder) the player and a
# data.pod that boots that cart go into a fresh temporary folder, removed when the player
# ends, and the player starts in the cart's own folder: the working cart's file is then
# the author's file, which ctrl+R reads and ctrl+S writes.
set -u
[ $# -ge 1 ] || { echo "usage: run-player.sh <build folder> [player options...]" >&2; exit 2; }
build=$(cd "$1" && pwd) || exit 1
shift
src=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${CART:-}" ]; then
  cd "$build" && exec ./vexa "$@"
fi

if [ ! -f "$CART" ] || [ ! -r "$CART" ]; then
  echo "cannot read the cart $CART" >&2
  exit 1
fi
folder=$(cd "$(dirname "$CART")" && pwd) || exit 1
cart=$folder/$(basename "$CART")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vexa-run.XXXXXX") || exit 1
tmp=$(cd "$tmp" && pwd)
trap 'rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM HUP
"$build/mkpod" --boot "$cart" "$src/data" "$tmp/data.pod" >/dev/null || exit 1
# the player reads data.pod from its own folder: a link where it can, else a copy
ln "$build/vexa" "$tmp/vexa" 2>/dev/null || cp "$build/vexa" "$tmp/vexa" || exit 1
cd "$folder" && "$tmp/vexa" "$@"
