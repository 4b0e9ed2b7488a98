#!/usr/bin/env bash
# The program's ends that sit on the stop path itself, each after a SAVE on the disc, under an
# Xvfb of its own (dummy audio): ends_run.sh MODE BINARY ROM_DIR DSK [CLOSER]
# A script types 10 PRINT "KEPT" and SAVE"KEPT" on a copy of DSK (a 6128 data disc) and waits for
# the drive motor to stop. Each end then checks: the program is gone in time, the image holds
# KEPT.BAS and its program, the configuration names the disc, the exit status is the README's,
# and no Core_* call ran off the core's thread (the test build stops the program on one).
#   exits   the script ends with os.exit(0), os.exit(1), os.exit(true, true) (debug server on):
#           gone within 2 s with status 0, 1, 0
#   pipe    output and errors on a FIFO nobody reads; the script logs 3000 long lines, then
#           SIGTERM: gone within 5 s, status 0; the --save-log file has every line and the count
#           of those the FIFO did not take
#   busy    the main loop held in a call to the display (the X server stopped) when
#           SIGTERM comes, the server stopped 1.15 s more: the end waits for the pass, gone
#           within 2 s, status 0, and the stop watchdog did not act
#   window  a script posted to the debug server searches a pattern that backtracks for ages, in
#           a loop that catches each error; the window closed (WM_DELETE_WINDOW, CLOSER =
#           x_close_request): the script stops, gone within 2 s, status 0
# Exit status 77 = skipped (no Xvfb, xdotool, no ROM set, no DSK).
set -u
mode=$1 bin=$2 roms=${3:-} dsk=${4:-} closer=${5:-}
tmp=$(mktemp -d /tmp/qv_ends_XXXXXX)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill -CONT "$xvfb" 2>/dev/null && kill "$xvfb" 2>/dev/null
  exec 7>&- 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
export SDL_AUDIODRIVER=dummy XDG_DATA_HOME=$tmp/data
log=$tmp/log.txt
. "$(dirname "$0")/../../helpers/program_window.sh"

need Xvfb xdotool
[ -f "$roms/OS_6128_EN.rom" ] || { echo "SKIP: no ROM set in $roms"; exit 77; }
[ -f "$dsk" ] || { echo "SKIP: no disc image $dsk"; exit 77; }
[ "$mode" != window ] || [ -x "$closer" ] || { echo "SKIP: no tool $closer"; exit 77; }

start_xvfb
port=$((20000 + RANDOM % 20000))

# The SAVE, then the Lua lines of $1.
save_script() {
  cat >"$tmp/save.lua" <<LUA
wait_frames(100)
key_output('10 PRINT "KEPT"\nSAVE "KEPT"\n')
wait_driveonoff()
$1
LUA
}

# In turbo mode: the typing and the drive run at the pace of the emulated frames. Output to $log
# unless OUT names another file.
start_program() {  # [OPTIONS...]
  cp "$dsk" "$tmp/disc.dsk" && chmod 0644 "$tmp/disc.dsk"
  rm -rf "$tmp/cfg"
  : >"$log"
  "$bin" -C "$tmp/cfg" -R "$roms" -l EN -k uk --size 768x542 --no-splash --turbo -X 1000000 \
    --script "$tmp/save.lua" "$@" "$tmp/disc.dsk" >"${OUT:-$log}" 2>&1 &
  prog=$!
}

# Milliseconds since the epoch.
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The program gone within $1 seconds of $2 (ms): its exit status in $rc; fails with $3 else.
gone_within() {
  local limit=$(($2 + $1 * 1000))
  while kill -0 "$prog" 2>/dev/null; do
    if [ "$(now_ms)" -gt "$limit" ]; then
      kill -KILL "$prog"
      fail "$3: still running $1 s later"
    fi
    sleep 0.05
  done
  wait "$prog"
  rc=$?
  echo "$3: gone after $(($(now_ms) - $2)) ms, exit status $rc"
  prog=
}

# What every end keeps: $1 names the case, $2 the exit status expected.
check_kept() {
  [ "$rc" -eq "$2" ] || fail "$1: exit status $rc, $2 expected"
  holds_kept "$tmp/disc.dsk" || fail "$1: KEPT.BAS is not in the image"
  grep -qx "last_disk_a=$tmp/disc.dsk" "$tmp/cfg/quorvale-lite.conf" || fail "$1: the configuration was not saved"
  grep -q "core thread check" "$log" && fail "$1: a Core_* call ran off the core's thread"
  grep -q "terminate called" "$log" && fail "$1: the program aborted"
  return 0
}

case "$mode" in
  exits)
    for entry in "os.exit(0)|0" "os.exit(1)|1" "os.exit(true, true)|0"; do
      call=${entry%|*}
      want=${entry#*|}
      save_script "$call
error('os.exit returned')"
      start_program --web-port "$port"
      wait_log "CSL: script ended by os.exit" 240 || fail "$call: the script did not end by os.exit"
      t0=$(now_ms)
      gone_within 2 "$t0" "$call"
      check_kept "$call" "$want"
      grep -q "os.exit returned" "$log" && fail "$call: the script went on after os.exit"
    done
    ;;
  pipe)
    mkfifo "$tmp/out"
    # Held open for reading and writing, never read: the pipe fills and stays full.
    exec 7<>"$tmp/out"
    save_script "for i = 1, 3000 do csl_version(string.rep('v', 100) .. i) end
csl_version('flooded')
while true do wait_frames(10) end"
    OUT=$tmp/out start_program --no-web-server --save-log "$log"
    wait_log "CSL script version: flooded" 240 || fail "the script was held by the full pipe"
    t0=$(now_ms)
    kill -TERM "$prog"
    gone_within 5 "$t0" "SIGTERM with the output on a full pipe"
    check_kept "full pipe" 0
    lines=$(grep -c "CSL script version: v*[0-9]" "$log")
    [ "$lines" -eq 3000 ] || fail "the log file has $lines of the 3000 lines"
    grep -Eq "[0-9]+ log lines were not shown: the terminal or pipe did not take them" "$log" \
      || fail "the log file does not count the lines the pipe did not take"
    ;;
  busy)
    save_script ""
    start_program --no-web-server
    wait_log "CSL: script completed" 240 || fail "the SAVE did not end"
    # The main loop's next call that waits for the X server holds its pass until the server
    # runs again.
    kill -STOP "$xvfb"
    sleep 0.5
    t0=$(now_ms)
    kill -TERM "$prog"
    # Longer than the second after which the stop watchdog acts on a main thread held in a
    # script.
    while [ "$(now_ms)" -lt $((t0 + 1150)) ]; do sleep 0.02; done
    kill -CONT "$xvfb"
    t1=$(now_ms)
    echo "the X server runs again $((t1 - t0)) ms after SIGTERM"
    # 2 s after SIGTERM; on a machine too busy to send SIGCONT in time, the same 0.85 s after it.
    [ $((t1 - 1150)) -gt "$t0" ] && t0=$((t1 - 1150))
    gone_within 2 "$t0" "SIGTERM while the main loop is held"
    check_kept "busy main loop" 0
    grep -q "Stop signal not answered" "$log" && fail "the stop watchdog acted beside the main loop"
    ;;
  window)
    save_script ""
    start_program --web-port "$port"
    wait_window 60 || fail "no window"
    wait_log "CSL: script completed" 240 || fail "the SAVE did not end"
    body="csl_version('searching') while true do pcall(string.find, string.rep('a', 300), '.-.-.-.-.-b') end"
    answer=$(http_answer POST "/api/script?lang=lua" "$body" | head -n 1)
    [ "${answer#HTTP/1.? }" = "200 OK" ] || fail "the script was not taken: $answer"
    wait_log "CSL script version: searching" 60 || fail "the posted script did not start"
    sleep 1
    t0=$(now_ms)
    "$closer" "$wid" || fail "x_close_request"
    gone_within 2 "$t0" "window closed during a posted pattern search"
    check_kept "window closed" 0
    grep -q "CSL: runtime error: script aborted" "$log" || fail "the posted script was not stopped"
    ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
echo PASS
