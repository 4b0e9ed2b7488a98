#!/usr/bin/env bash
# Installs the Debian packages that are missing.
#   deps.sh run    what building and running the emulator needs (./scripts/run.sh)
#   deps.sh test   that, and the test material: GoogleTest, Xvfb and the X tools, ImageMagick,
#                  pasmo, Chromium and playwright-core (./scripts/test.sh; the default)
set -euo pipefail
mode=${1:-test}
RUN_PACKAGES=(cmake ninja-build g++ pkg-config libsdl2-dev liblua5.4-dev libcxxopts-dev libstb-dev)
TEST_PACKAGES=(make binutils libgtest-dev zlib1g-dev xvfb xauth x11-apps x11-utils libxtst-dev imagemagick xdotool pasmo
               chromium)
case "$mode" in
  run) packages=("${RUN_PACKAGES[@]}") ;;
  test) packages=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
# The page test drives Chromium with playwright-core, installed from npm as its lockfile says.
page_dir="$(dirname "$0")/../tests/frontend/debug/page"
playwright=0
if [ "$mode" = test ] && [ ! -d "$page_dir/node_modules/playwright-core" ]; then
  playwright=1
  command -v npm >/dev/null 2>&1 || missing+=(npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  # Packages are installed as root, or through sudo.
  SUDO=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "Missing packages: ${missing[*]}" >&2
      echo "Installing them needs root (there is no sudo here). An administrator can run:" >&2
      echo "  apt-get install -y ${missing[*]}" >&2
      exit 1
    fi
    SUDO=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${SUDO[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq "${missing[@]}"
fi
if [ "$playwright" = 1 ]; then
  (cd "$page_dir" && npm ci --no-audit --no-fund) || echo "playwright-core not installed: the page test will be skipped"
fi
