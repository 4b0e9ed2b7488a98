#!/usr/bin/env bash
# Runs the built quorvale-lite as a user does: program_run.sh MODE BINARY ROM_DIR
#   help     --help prints the option groups and exits 0
#   run      under Xvfb with the dummy audio driver, --autoExit 25 exits 0
#   noroms   an empty ROM folder: non-zero exit and an error naming the file and the folder
#   novideo  a video driver that cannot start: the error is reported and the exit status is 1
#   screenshot  under Xvfb, screenshots of the window (ImageMagick import) until CHECKER finds the
#            6128 start-up screen in one: program_run.sh screenshot BINARY ROM_DIR CHECKER
# Exit status 77 = skipped (no Xvfb, no import, or no ROM set for "run" and "screenshot").
set -u
mode=$1 bin=$2 roms=${3:-} checker=${4:-}
tmp=$(mktemp -d /tmp/qv_prog_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export SDL_AUDIODRIVER=dummy
log=$tmp/log.txt

need_xvfb() {
  if ! command -v xvfb-run >/dev/null 2>&1; then echo "SKIP: xvfb-run is not installed"; exit 77; fi
}

case "$mode" in
  help)
    "$bin" --help >"$log" 2>&1; rc=$?
    cat "$log"
    [ "$rc" -eq 0 ] || { echo "FAIL: --help exit status $rc"; exit 1; }
    grep -q "Usage:" "$log" && grep -q "Web server options" "$log" && grep -q -- "--autoExit" "$log" \
      || { echo "FAIL: option groups missing from the help text"; exit 1; }
    ;;
  run)
    need_xvfb
    if [ ! -f "$roms/OS_6128_EN.rom" ]; then echo "SKIP: no ROM set in $roms"; exit 77; fi
    xvfb-run -a -s "-screen 0 1280x1024x24" "$bin" -C "$tmp/cfg" -R "$roms" -l EN --no-splash \
      --no-web-server -X 25 -v >"$log" 2>&1; rc=$?
    tail -n 25 "$log"
    [ "$rc" -eq 0 ] || { echo "FAIL: exit status $rc"; exit 1; }
    grep -q "Audio Stream created" "$log" || { echo "FAIL: no audio stream"; exit 1; }
    [ -f "$tmp/cfg/quorvale-lite.conf" ] || { echo "FAIL: configuration not written"; exit 1; }
    grep -q "ROM OS   : $roms/OS_6128_EN.rom" "$log" || { echo "FAIL: --verbose shows no debug message"; exit 1; }
    ;;
  noroms)
    need_xvfb
    mkdir -p "$tmp/empty"
    xvfb-run -a -s "-screen 0 1280x1024x24" "$bin" -C "$tmp/cfg" -R "$tmp/empty" -l EN --no-splash \
      --no-web-server -X 5 >"$log" 2>&1; rc=$?
    tail -n 25 "$log"
    [ "$rc" -ne 0 ] || { echo "FAIL: exit status 0 without ROMs"; exit 1; }
    grep -q "Error: ROM not found: $tmp/empty/OS_6128_EN.rom" "$log" \
      || { echo "FAIL: the error does not name the missing file"; exit 1; }
    grep -q "ROM folder searched: $tmp/empty" "$log" || { echo "FAIL: the error does not name the folder"; exit 1; }
    ;;
  novideo)
    SDL_VIDEODRIVER=no-such-driver "$bin" -C "$tmp/cfg" --no-splash --no-web-server -X 5 >"$log" 2>&1; rc=$?
    tail -n 5 "$log"
    [ "$rc" -eq 1 ] || { echo "FAIL: exit status $rc, 1 expected"; exit 1; }
    grep -q "Fatal error while initializing SDL" "$log" || { echo "FAIL: the video failure is not reported"; exit 1; }
    ;;
  screenshot)
    need_xvfb
    if ! command -v import >/dev/null 2>&1; then echo "SKIP: import (ImageMagick) is not installed"; exit 77; fi
    if [ ! -f "$roms/OS_6128_EN.rom" ]; then echo "SKIP: no ROM set in $roms"; exit 77; fi
    # CRTC type 0. A stop signal ends the program once the screen is seen; its exit status is
    # that of a normal shutdown.
    xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
      bin=$1 tmp=$2 roms=$3 checker=$4
      "$bin" -C "$tmp/cfg" -R "$roms" -l EN -c 0 --no-splash --no-web-server -X 6000 >"$tmp/log.txt" 2>&1 &
      pid=$!
      for i in $(seq 1 60); do
        sleep 2
        kill -0 "$pid" 2>/dev/null || break
        if import -window root -depth 8 "$tmp/shot.ppm" 2>>"$tmp/import.txt" && "$checker" "$tmp/shot.ppm" >"$tmp/check.txt"; then
          kill -TERM "$pid"; wait "$pid"; echo "$?" >"$tmp/rc.txt"; exit 0
        fi
      done
      kill -TERM "$pid" 2>/dev/null; wait "$pid"; exit 1' _ "$bin" "$tmp" "$roms" "$checker"; found=$?
    tail -n 5 "$tmp/log.txt"
    cat "$tmp/check.txt" 2>/dev/null
    if [ "$found" -ne 0 ]; then
      keep=${TMPDIR:-/tmp}/qv_program_screenshot.ppm
      [ -f "$tmp/shot.ppm" ] && cp "$tmp/shot.ppm" "$keep" && echo "last screenshot: $keep"
      cat "$tmp/import.txt" 2>/dev/null
      echo "FAIL: the start-up screen was not seen"; exit 1
    fi
    rc=$(cat "$tmp/rc.txt")
    [ "$rc" -eq 0 ] || { echo "FAIL: exit status $rc after the stop signal"; exit 1; }
    ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
echo PASS
