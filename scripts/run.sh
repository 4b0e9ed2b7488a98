#!/usr/bin/env bash
# Builds a Release and starts quorvale-lite with the given options and file.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)"
if [ ! -x build/quorvale-SDL2/quorvale-lite ]; then
  echo "quorvale-lite was not built (build/quorvale-SDL2/quorvale-lite is missing)." >&2
  exit 1
fi
exec build/quorvale-SDL2/quorvale-lite "$@"
