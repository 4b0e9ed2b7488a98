#!/usr/bin/env bash
# Builds the profile-guided Release and starts quorvale-lite with the given options and file.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/release_build.sh build
if [ ! -x build/quorvale-SDL2/quorvale-lite ]; then
  echo "quorvale-lite was not built (build/quorvale-SDL2/quorvale-lite is missing)." >&2
  exit 1
fi
# No ROM folder named and none in ./ROMs: the ROMs of the test material beside the project,
# English unless a language is named.
roms=()
if [ -z "${QUORVALE_ROM_PATH:-}" ] && ! compgen -G './ROMs/*.rom' >/dev/null && ! compgen -G './ROMs/*.cpr' >/dev/null && [ -d ../shared/testdata/roms ]; then
  named_roms=0 named_lang=0
  for a in "$@"; do
    case "$a" in -R*|--rom-path|--rom-path=*) named_roms=1 ;; -l*|--lang|--lang=*) named_lang=1 ;; esac
  done
  if [ "$named_roms" -eq 0 ]; then
    roms=(--rom-path ../shared/testdata/roms)
    [ "$named_lang" -eq 0 ] && roms+=(-l EN)
    echo "No ROMs in ./ROMs: using ../shared/testdata/roms${roms[2]:+ with -l EN}" >&2
  fi
fi
exec build/quorvale-SDL2/quorvale-lite "${roms[@]}" "$@"
