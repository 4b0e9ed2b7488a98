#!/usr/bin/env bash
# scripts/run.sh as a fresh clone meets it, run in a scratch project beside a scratch
# test-material folder, with the package tools, cmake and the program stood in.
# Usage: run_script_test.sh MODE SCRIPTS_DIR
#   roms      run.sh's choice of ROM folder and language (a program that prints its arguments and
#             its folder): the test ROMs only when no ROM folder is named, a language only when
#             the one the program would start has no set there; files stay the caller's folder's
#   installs  run.sh installs the emulator's packages only (deps.sh run: no GoogleTest, Xvfb,
#             Chromium, pasmo, npm), test.sh the test material too; without root or sudo deps.sh
#             prints the apt-get line to run and stops; the Release build, plain or profile-guided,
#             configures its programs without tests and benchmarks, and a later build of the same
#             options configures nothing
set -u
mode=$1 scripts=$2
tmp=$(mktemp -d /tmp/qv_run_sh_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
proj=$tmp/work/project
mkdir -p "$proj/scripts" "$proj/build/quorvale-SDL2" "$tmp/bin" "$tmp/cwd" "$tmp/home"
fail=0
stub() {  # NAME BODY: an executable in the stand-in bin folder
  printf '#!/bin/sh\n%s\n' "$2" >"$tmp/bin/$1"
  chmod +x "$tmp/bin/$1"
}

case "$mode" in
roms)
  cp "$scripts/run.sh" "$proj/scripts/run.sh"
  printf '#!/bin/sh\necho "deps: $*" >>"%s/deps.log"\n' "$tmp" >"$proj/scripts/deps.sh"
  printf '#!/bin/sh\nexit 0\n' >"$proj/scripts/release_build.sh"
  printf '#!/bin/sh\necho "args: $*"\necho "cwd: $PWD" >&2\n' >"$proj/build/quorvale-SDL2/quorvale-lite"
  chmod +x "$proj/scripts/"*.sh "$proj/build/quorvale-SDL2/quorvale-lite"
  roms=$tmp/work/shared/testdata/roms
  # check NAME EXPECTED_ARGS EXPECTED_NOTE [ENV=VALUE...] -- RUN_SH_ARGS...
  check() {
    local name=$1 want=$2 note=$3
    shift 3
    local envs=()
    while [ "$1" != "--" ]; do envs+=("$1"); shift; done
    shift
    local out err
    out=$(cd "$tmp/cwd" && env -u QUORVALE_ROM_PATH -u QUORVALE_CONFIG_DIR -u XDG_CONFIG_HOME HOME="$tmp/home" \
          "${envs[@]}" "$proj/scripts/run.sh" "$@" 2>"$tmp/err")
    err=$(grep -v '^cwd: ' "$tmp/err")
    if [ "$out" != "args: $want" ]; then echo "FAIL $name: got '$out', want 'args: $want'"; fail=1; fi
    if [ -n "$note" ] && [ "$err" != "$note" ]; then echo "FAIL $name: note '$err', want '$note'"; fail=1; fi
    if [ -z "$note" ] && [ -n "$err" ]; then echo "FAIL $name: unexpected note '$err'"; fail=1; fi
    grep -qx "cwd: $tmp/cwd" "$tmp/err" || { echo "FAIL $name: not started in the caller's folder"; fail=1; }
  }
  conf() { mkdir -p "$1" && printf '%b' "$2" >"$1/quorvale-lite.conf"; }
  home_cfg=$tmp/home/.config/quorvale-lite

  check no-material "game.dsk" "" -- game.dsk
  grep -qx "deps: run" "$tmp/deps.log" \
    || { echo "FAIL: run.sh does not ask deps.sh for the emulator's packages only"; fail=1; }
  # The sets of the test material: the English and French 6128, the French Plus cartridge.
  mkdir -p "$roms"
  touch "$roms/OS_6128_EN.rom" "$roms/BASIC_6128_EN.rom" "$roms/OS_6128_FR.rom" "$roms/BASIC_6128_FR.rom" \
        "$roms/AMSDOS.rom" "$roms/OS_PLUS_FR.cpr"
  note="No ROMs in ./ROMs: using $roms"
  check first-start "--rom-path $roms game.dsk" "$note" -- game.dsk
  check language-named "--rom-path $roms -l FR" "$note" -- -l FR
  check language-long "--rom-path $roms --lang=SP" "$note" -- --lang=SP
  check plus-french "--rom-path $roms -m 6128+" "$note" -- -m 6128+
  check plus-joined "--rom-path $roms -m464PLUS" "$note" -- -m464PLUS
  check classic-no-set "--rom-path $roms -m 464" "$note" -- -m 464
  check plus-english-named "--rom-path $roms --model=6128plus -l EN" "$note" -- --model=6128plus -l EN
  # The remembered machine comes back through run.sh; a language only when its set is not there.
  conf "$home_cfg" 'cpc_model=6128+\ncrtc=3\nlang=FR\n'
  check remembered-plus "--rom-path $roms" "$note" --
  conf "$home_cfg" 'cpc_model=6128+\nlang=EN\r\n'
  check remembered-english-plus "--rom-path $roms -l FR" "$note with -l FR" --
  conf "$home_cfg" 'lang = sp\n'
  check remembered-spanish "--rom-path $roms -l EN" "$note with -l EN" --
  check remembered-spanish-464 "--rom-path $roms -m 464" "$note" -- -m 464
  check reset "--rom-path $roms --reset" "$note" -- --reset
  conf "$tmp/cfgdir" 'lang=DA\n'
  check config-folder "--rom-path $roms -l EN -C $tmp/cfgdir" "$note with -l EN" -- -C "$tmp/cfgdir"
  check config-folder-joined "--rom-path $roms -l EN --config=$tmp/cfgdir" "$note with -l EN" -- --config="$tmp/cfgdir"
  check config-environment "--rom-path $roms -l EN" "$note with -l EN" QUORVALE_CONFIG_DIR="$tmp/cfgdir" --
  rm -f "$home_cfg/quorvale-lite.conf"
  check folder-named "-R /roms game.dsk" "" -- -R /roms game.dsk
  check folder-long "--rom-path /roms" "" -- --rom-path /roms
  check environment "game.dsk" "" QUORVALE_ROM_PATH=/roms -- game.dsk
  # ./ROMs is the caller's folder's, as the program's.
  mkdir -p "$tmp/cwd/ROMs" && touch "$tmp/cwd/ROMs/OS_6128_FR.rom"
  check roms-present "game.dsk" "" -- game.dsk
  [ "$fail" -eq 0 ] && echo "run.sh: ROM folder and language choices all as expected"
  ;;
installs)
  cp "$scripts/deps.sh" "$scripts/release_build.sh" "$proj/scripts/"
  mkdir -p "$proj/tests/frontend/debug/page" "$proj/core" "$proj/bench" "$proj/quorvale-SDL2"
  touch "$proj/CMakeLists.txt"
  log=$tmp/calls.log
  stub dpkg 'exit 1'
  stub apt-get "echo \"apt-get \$*\" >>$log"
  stub npm "echo \"npm \$*\" >>$log"
  stub sudo 'exec "$@"'
  run_only="cmake ninja-build g++ pkg-config libsdl2-dev liblua5.4-dev libcxxopts-dev libstb-dev"
  PATH="$tmp/bin:$PATH" "$proj/scripts/deps.sh" run >/dev/null
  echo "deps.sh run:"; cat "$log"
  grep -qx "apt-get install -y -qq $run_only" "$log" || { echo "FAIL: deps.sh run installs other packages"; fail=1; }
  grep -q "npm" "$log" && { echo "FAIL: deps.sh run installs playwright-core"; fail=1; }
  : >"$log"
  PATH="$tmp/bin:$PATH" "$proj/scripts/deps.sh" >/dev/null
  echo "deps.sh (test):"; cat "$log"
  for p in "$run_only" libgtest-dev xvfb xdotool imagemagick pasmo chromium; do
    grep -q "apt-get install -y -qq .*$p" "$log" || { echo "FAIL: deps.sh test does not install $p"; fail=1; }
  done
  grep -qx "npm ci --no-audit --no-fund" "$log" \
    || { echo "FAIL: deps.sh test does not install playwright-core"; fail=1; }
  grep -q '^\./scripts/deps\.sh test$' "$scripts/test.sh" \
    || { echo "FAIL: test.sh does not install the test material"; fail=1; }
  # Neither root nor sudo: the missing packages and the one line an administrator can run.
  nosudo=$tmp/nosudo
  mkdir -p "$nosudo"
  for t in bash dirname; do ln -s "$(command -v "$t")" "$nosudo/$t"; done
  for t in dpkg apt-get npm; do ln -s "$tmp/bin/$t" "$nosudo/$t"; done
  printf '#!/bin/sh\necho 1000\n' >"$nosudo/id" && chmod +x "$nosudo/id"
  : >"$log"
  out=$(PATH="$nosudo" "$proj/scripts/deps.sh" run 2>&1); rc=$?
  echo "deps.sh run, no root, no sudo (status $rc):"; echo "$out"
  want="Missing packages: $run_only
Installing them needs root (there is no sudo here). An administrator can run:
  apt-get install -y $run_only"
  { [ "$rc" -eq 1 ] && [ "$out" = "$want" ] && [ ! -s "$log" ]; } \
    || { echo "FAIL: deps.sh without root or sudo does not say what to run"; fail=1; }

  # The Release build: cmake stood in, each call written down; a --build of targets makes them,
  # a configure makes the profile folder it names.
  cat >"$tmp/bin/cmake" <<EOF
#!/usr/bin/env bash
echo "cmake \$*" >>"$log"
prev=
for a in "\$@"; do
  case "\$a" in -DQV_PGO_DIR=*) mkdir -p "\${a#-DQV_PGO_DIR=}" ;; esac
  [ "\$prev" = -B ] && mkdir -p "\$a" && touch "\$a/build.ninja"
  prev=\$a
done
if [ "\$1" = --build ] && [[ " \$* " == *" --target "* ]]; then
  mkdir -p "\$2/bench"
  all="\$*"
  for t in \${all##*--target }; do printf '#!/bin/sh\\nexit 0\\n' >"\$2/bench/\$t"; chmod +x "\$2/bench/\$t"; done
fi
EOF
  chmod +x "$tmp/bin/cmake"
  stub fake-gcc 'case "$1" in -v) echo "gcc version 12.2.0 (Debian 12.2.0-14)" >&2 ;; *) echo "g++ 12.2.0" ;; esac'
  for pgo in off on; do
    : >"$log"
    if [ "$pgo" = off ]; then
      (cd "$tmp/cwd" && PATH="$tmp/bin:$PATH" QV_PGO_OFF=1 "$proj/scripts/release_build.sh" build) >/dev/null 2>&1
    else
      (cd "$tmp/cwd" && PATH="$tmp/bin:$PATH" CXX=fake-gcc "$proj/scripts/release_build.sh" build) >/dev/null 2>&1
    fi
    echo "release build, profile-guided $pgo:"; grep -- '-S \.' "$log"
    final=$(grep -- '-S \. -B build ' "$log")
    case "$final" in
      *"-DQV_BUILD_TESTS=OFF"*"-DQV_BUILD_BENCH=OFF"*) ;;
      *) echo "FAIL: the Release build ($pgo) configures tests or benchmarks: $final"; fail=1 ;;
    esac
    configures=1
    [ "$pgo" = on ] && configures=2  # the instrumented build, then the optimised one
    [ "$(grep -c -- '-S \.' "$log")" -eq "$configures" ] || { echo "FAIL: configure calls ($pgo)"; fail=1; }
    # A later start builds without configuring; other options configure the optimised build again.
    for again in same bench; do
      : >"$log"
      bench=0
      [ "$again" = bench ] && bench=1
      if [ "$pgo" = off ]; then
        (cd "$tmp/cwd" && PATH="$tmp/bin:$PATH" QV_PGO_OFF=1 QV_BENCH=$bench "$proj/scripts/release_build.sh" build) >/dev/null 2>&1
      else
        (cd "$tmp/cwd" && PATH="$tmp/bin:$PATH" CXX=fake-gcc QV_BENCH=$bench "$proj/scripts/release_build.sh" build) >/dev/null 2>&1
      fi
      want=0
      [ "$again" = bench ] && want=1
      [ "$(grep -c -- '-S \.' "$log")" -eq "$want" ] || { cat "$log"; echo "FAIL: configure calls ($pgo, $again)"; fail=1; }
      grep -q -- '--build build' "$log" || { echo "FAIL: no build ($pgo, $again)"; fail=1; }
    done
    rm -rf "$proj/build" "$proj/build-pgo-train"
  done
  [ "$fail" -eq 0 ] && echo "run.sh installs and builds only what the emulator needs"
  ;;
*) echo "unknown mode $mode"; exit 2 ;;
esac
exit "$fail"
