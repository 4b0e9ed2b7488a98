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
# English unless a language is named; French for the Plus models, whose only system cartridge
# there is the French one.
roms=()
if [ -z "${QUORVALE_ROM_PATH:-}" ] && ! compgen -G './ROMs/*.rom' >/dev/null && ! compgen -G './ROMs/*.cpr' >/dev/null && [ -d ../shared/testdata/roms ]; then
  named_roms=0 named_lang=0 model= prev=
  for a in "$@"; do
    case "$prev" in -m|--model) model=$a ;; esac
    case "$a" in
      -R*|--rom-path|--rom-path=*) named_roms=1 ;;
      -l*|--lang|--lang=*) named_lang=1 ;;
      --model=*) model=${a#--model=} ;;
      -m?*) model=${a#-m} ;;
    esac
    prev=$a
  done
  if [ "$named_roms" -eq 0 ]; then
    roms=(--rom-path ../shared/testdata/roms)
    lang=EN
    case "${model^^}" in 6128+|6128PLUS|464+|464PLUS|GX4000) lang=FR ;; esac
    [ "$named_lang" -eq 0 ] && roms+=(-l "$lang")
    echo "No ROMs in ./ROMs: using ../shared/testdata/roms${roms[2]:+ with -l $lang}" >&2
  fi
fi
exec build/quorvale-SDL2/quorvale-lite "${roms[@]}" "$@"
