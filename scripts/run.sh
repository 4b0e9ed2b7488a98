#!/usr/bin/env bash
# Installs what the emulator needs, builds the profile-guided Release and starts quorvale-lite
# with the given options and file, in the folder run.sh was started from (so that files named
# on its command line, ./ROMs, screenshots and snapshots are that folder's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" run
"$root/scripts/release_build.sh" build
prog=$root/build/quorvale-SDL2/quorvale-lite
if [ ! -x "$prog" ]; then
  echo "quorvale-lite was not built ($prog is missing)." >&2
  exit 1
fi

# The configuration value of a key as the program reads it (the last line wins; empty: none).
conf_key() {
  [ -f "$conf" ] || return 0
  sed -n "s/^[ \t]*$1[ \t]*=[ \t]*//p" "$conf" | tr -d '\r' | sed 's/[ \t]*$//' | tail -n 1
}

# The model starts on the ROMs of that language in the test folder: the three ROMs of a classic
# model, the system cartridge of a Plus (a GX4000 needs a cartridge of its own, not a language).
set_there() {
  case "$1" in
    464|664|6128)
      [ -f "$testroms/OS_$1_$2.rom" ] && [ -f "$testroms/BASIC_$1_$2.rom" ] && [ -f "$testroms/AMSDOS.rom" ] ;;
    6128+|464+) [ -f "$testroms/OS_PLUS_$2.cpr" ] ;;
    *) true ;;
  esac
}

# No ROM folder named and no ROM in ./ROMs: the ROMs of the test material beside the project.
# The program starts the model (-m, else the configuration's) in the ROM language (-l, else the
# configuration's, French by default); a language is given only when that one has no set there.
roms=()
testroms=$root/../shared/testdata/roms
if [ -z "${QUORVALE_ROM_PATH:-}" ] && ! compgen -G './ROMs/*.rom' >/dev/null && ! compgen -G './ROMs/*.cpr' >/dev/null \
   && [ -d "$testroms" ]; then
  testroms=$(cd "$testroms" && pwd)
  named_roms=0 named_lang=0 reset=0 model= cfgdir= prev=
  for a in "$@"; do
    case "$prev" in
      -m|--model) model=$a ;;
      -C|--config) cfgdir=$a ;;
    esac
    case "$a" in
      -R*|--rom-path|--rom-path=*) named_roms=1 ;;
      -l*|--lang|--lang=*) named_lang=1 ;;
      --model=*) model=${a#--model=} ;;
      -m?*) model=${a#-m} ;;
      --config=*) cfgdir=${a#--config=} ;;
      -C?*) cfgdir=${a#-C} ;;
      --reset) reset=1 ;;
    esac
    prev=$a
  done
  if [ "$named_roms" -eq 0 ]; then
    roms=(--rom-path "$testroms")
    lang=
    if [ "$named_lang" -eq 0 ]; then
      if [ -z "$cfgdir" ]; then
        if [ -n "${QUORVALE_CONFIG_DIR:-}" ]; then cfgdir=$QUORVALE_CONFIG_DIR
        elif [ -n "${XDG_CONFIG_HOME:-}" ]; then cfgdir=$XDG_CONFIG_HOME/quorvale-lite
        else
          home=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
          [ -z "$home" ] || cfgdir=$home/.config/quorvale-lite
        fi
      fi
      conf=${cfgdir:+$cfgdir/quorvale-lite.conf}
      [ "$reset" -eq 1 ] && conf=
      [ -n "$model" ] || model=$(conf_key cpc_model)
      want=$(conf_key lang)
      case "${model^^}" in
        464|664|6128|6128+|464+|GX4000) model=${model^^} ;;
        6128PLUS) model=6128+ ;;
        464PLUS) model=464+ ;;
        *) model=6128 ;;
      esac
      case "${want^^}" in FR|EN|SP|DA) want=${want^^} ;; *) want=FR ;; esac
      if ! set_there "$model" "$want"; then
        for l in EN FR SP DA; do
          if set_there "$model" "$l"; then lang=$l; break; fi
        done
      fi
      [ -z "$lang" ] || roms+=(-l "$lang")
    fi
    echo "No ROMs in ./ROMs: using $testroms${lang:+ with -l $lang}" >&2
  fi
fi
exec "$prog" "${roms[@]}" "$@"
