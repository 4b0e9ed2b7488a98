#!/usr/bin/env bash
# scripts/run.sh's choice of ROM folder: run in a scratch project beside a scratch test-material
# folder, with the install and build steps stood in and a program that prints its arguments.
# Usage: run_script_test.sh PATH_TO_run.sh
set -u
run_sh=$1
tmp=$(mktemp -d /tmp/qv_run_sh_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
proj=$tmp/work/project
mkdir -p "$proj/scripts" "$proj/build/quorvale-SDL2" "$tmp/bin"
cp "$run_sh" "$proj/scripts/run.sh"
printf '#!/bin/sh\nexit 0\n' >"$proj/scripts/deps.sh"
printf '#!/bin/sh\nexit 0\n' >"$proj/scripts/release_build.sh"
printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/cmake"
printf '#!/bin/sh\necho "args: $*"\n' >"$proj/build/quorvale-SDL2/quorvale-lite"
chmod +x "$proj/scripts/deps.sh" "$proj/scripts/release_build.sh" "$tmp/bin/cmake" "$proj/build/quorvale-SDL2/quorvale-lite"

fail=0
# check NAME EXPECTED_ARGS EXPECTED_NOTE -- [ENV=VALUE...] -- RUN_SH_ARGS...
check() {
  local name=$1 want=$2 note=$3
  shift 4
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  local out err
  out=$(cd "$tmp" && env PATH="$tmp/bin:$PATH" "${envs[@]}" "$proj/scripts/run.sh" "$@" 2>"$tmp/err")
  err=$(cat "$tmp/err")
  if [ "$out" != "args: $want" ]; then
    echo "FAIL $name: got '$out', want 'args: $want'"; fail=1
  fi
  if [ -n "$note" ] && ! grep -qF "$note" <<<"$err"; then
    echo "FAIL $name: no note '$note' in '$err'"; fail=1
  fi
  if [ -z "$note" ] && [ -n "$err" ]; then
    echo "FAIL $name: unexpected note '$err'"; fail=1
  fi
}

note="No ROMs in ./ROMs: using ../shared/testdata/roms"
# No test material beside the project: nothing added.
check no-material "game.dsk" "" -- -- game.dsk
mkdir -p "$tmp/work/shared/testdata/roms"
check fallback "--rom-path ../shared/testdata/roms -l EN game.dsk" "$note with -l EN" -- -- game.dsk
check language-named "--rom-path ../shared/testdata/roms -l FR" "$note" -- -- -l FR
check language-long "--rom-path ../shared/testdata/roms --lang=SP" "$note" -- -- --lang=SP
# The Plus models: the test material's system cartridge is the French one.
check plus-short "--rom-path ../shared/testdata/roms -l FR -m 6128+" "$note with -l FR" -- -- -m 6128+
check plus-joined "--rom-path ../shared/testdata/roms -l FR -m464PLUS" "$note with -l FR" -- -- -m464PLUS
check plus-long "--rom-path ../shared/testdata/roms -l FR --model=gx4000 game.cpr" "$note with -l FR" -- -- --model=gx4000 game.cpr
check plus-long-apart "--rom-path ../shared/testdata/roms -l FR --model 6128plus" "$note with -l FR" -- -- --model 6128plus
check plus-language-named "--rom-path ../shared/testdata/roms -m 6128+ -l EN" "$note" -- -- -m 6128+ -l EN
check classic-model "--rom-path ../shared/testdata/roms -l EN -m 464" "$note with -l EN" -- -- -m 464
check plus-after-classic "--rom-path ../shared/testdata/roms -l FR -m 464 -m 6128+" "$note with -l FR" -- -- -m 464 -m 6128+
check folder-named "-R /roms game.dsk" "" -- -- -R /roms game.dsk
check folder-long "--rom-path /roms" "" -- -- --rom-path /roms
check environment "game.dsk" "" -- QUORVALE_ROM_PATH=/roms -- game.dsk
mkdir -p "$proj/ROMs" && touch "$proj/ROMs/OS_6128_FR.rom"
check roms-present "game.dsk" "" -- -- game.dsk
[ "$fail" -eq 0 ] && echo "run.sh: ROM folder choices all as expected"
exit "$fail"
