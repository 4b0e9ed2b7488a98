#!/usr/bin/env bash
# The built-in page in Debian's Chromium driven by playwright-core, against quorvale-lite under
# Xvfb: page_test.sh BINARY ROM_DIR. Exit 77 (skipped) without Chromium, node, playwright-core
# (npm ci in this folder, done by scripts/deps.sh test), Xvfb or the ROMs.
set -u
here=$(cd "$(dirname "$0")" && pwd)
bin=$1 roms=$2
[ -x /usr/bin/chromium ] || { echo "SKIP: /usr/bin/chromium is not installed (Debian package chromium)"; exit 77; }
command -v node >/dev/null || { echo "SKIP: node is not installed"; exit 77; }
[ -d "$here/node_modules/playwright-core" ] || { echo "SKIP: playwright-core missing: run npm ci in $here"; exit 77; }
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }
[ -f "$roms/OS_6128_EN.rom" ] || { echo "SKIP: no ROM set in $roms"; exit 77; }
work=$(mktemp -d /tmp/qv_page_XXXXXX)
display=$((200 + RANDOM % 500))
Xvfb ":$display" -noreset -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
port=$(( 20000 + RANDOM % 20000 ))
export DISPLAY=":$display" SDL_AUDIODRIVER=dummy QUORVALE_CONFIG_DIR="$work/cfg" XDG_DATA_HOME="$work/data"
export ASAN_OPTIONS=detect_leaks=0
mkdir -p "$work/cfg" "$work/data"
node "$here/page_test.mjs" "$bin" "$roms" "$work" "$port"
