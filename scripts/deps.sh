#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when some are missing.
set -euo pipefail
PACKAGES=(cmake make g++ ninja-build pkg-config libgtest-dev binutils libsdl2-dev zlib1g-dev libcxxopts-dev libstb-dev xvfb xauth x11-apps imagemagick xdotool pasmo liblua5.4-dev chromium)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
# The page test drives Chromium with playwright-core, installed from npm as its lockfile says.
page_dir="$(dirname "$0")/../tests/frontend/debug/page"
if [ ! -d "$page_dir/node_modules/playwright-core" ]; then
  if ! command -v npm >/dev/null 2>&1; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq npm
  fi
  (cd "$page_dir" && npm ci --no-audit --no-fund) || echo "playwright-core not installed: the page test will be skipped"
fi
