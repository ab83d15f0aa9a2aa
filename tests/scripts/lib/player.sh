# Shared steps of the window tests: sourced, not run on its own.

# Skips the test (status 0) when one of the named tools is missing.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool missing"; exit 0; }
  done
}

# Sets build, src and work (a temporary folder, removed at exit unless KEEP is set), and a
# fresh HOME under it; work/app is where the player and its data.pod go.
player_work_dir() {
  [ -n "${VEXA_BIN:-}" ] && [ -x "$VEXA_BIN" ] || { echo "FAIL: VEXA_BIN not set"; exit 1; }
  build=$(dirname "$VEXA_BIN")
  src=${VEXA_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
  work=$(mktemp -d); trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
  export HOME=$work/home
  mkdir -p "$HOME" "$work/app"
}

# Puts a player in work/app whose data.pod boots the cart read from stdin, named $1.
player_with_boot_cart() {
  cp -r "$src/data" "$work/app/data"
  cat >"$work/app/data/carts/$1"
  printf '%s\n' "$1" >"$work/app/data/carts/carts.txt"
  "$build/mkpod" "$work/app/data" "$work/app/data.pod" >/dev/null || { echo "FAIL: mkpod"; exit 1; }
  cp "$VEXA_BIN" "$work/app/vexa"
}

# Runs the command (an xvfb-run session) up to three times, as two "xvfb-run -a" started at
# the same moment can pick the same display; its stderr goes to work/xvfb.err; sets st.
xvfb_retry() {
  local attempt
  for attempt in 1 2 3; do
    "$@" 2>"$work/xvfb.err"; st=$?
    [ "$st" = 0 ] && break
    sleep $attempt
  done
}
