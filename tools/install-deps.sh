#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -eu
pkgs="cmake make g++ pkg-config libsdl2-dev liblodepng-dev libgif-dev liblz4-dev libgtest-dev
      libbenchmark-dev xvfb xdotool xauth imagemagick python3"
[ "${1:-}" = "--fuzz" ] && pkgs="$pkgs clang libclang-rt-dev"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
