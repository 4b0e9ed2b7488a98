#!/usr/bin/env bash
# The program's ends that sit on the stop path itself, each after a SAVE on the disc, under an
# Xvfb of its own (dummy audio): ends_run.sh MODE BINARY ROM_DIR DSK [CLOSER]
# A script types 10 PRINT "KEPT" and SAVE"KEPT" on a copy of DSK (a 6128 data disc) and waits for
# the drive motor to stop. Each end then checks: the program is gone in time, the image holds
# KEPT.BAS and its program, the configuration names the disc, the exit status is the README's,
# and no Core_* call ran off the core's thread (the test build stops the program on one).
#   exits   the script ends with os.exit(0), os.exit(1), os.exit(true, true) (debug server on):
#           gone within 2 s with status 0, 1, 0; no thread of the lowest priority (Mesa's shader
#           cache writer) for the end to wait for
#   pipe    output and errors on a FIFO nobody reads; the script logs 3000 long lines, then
#           SIGTERM: gone within 5 s, status 0; the --save-log file has every line and the count
#           of those the FIFO did not take
#   busy    the main loop held in a call to the display (the X server stopped) when
#           SIGTERM comes, the server stopped 1.15 s more: the end waits for the pass, gone
#           within 2 s, status 0, and the stop watchdog did not act
#   window  a script posted to the debug server searches a pattern that backtracks for ages, in
#           a loop that catches each error; the window closed (WM_DELETE_WINDOW, CLOSER =
#           x_close_request): the script stops (its abort, or the stop watchdog half a second
#           later on a busy machine), gone within 2 s, status 0
#   scripts the --script loops over library calls that each take long (table.concat of 2 million
#           strings, upper of a 128 MiB string) or over nothing, or waits in a call that never
#           returns by itself (io.read on standard input, a FIFO held open that nobody writes;
#           io.open of a FIFO nobody opens, for reading or writing; print on standard output, a
#           FIFO held open that nobody reads; require of a module whose file is a FIFO nobody
#           opens); Alt+F4, the window closed or destroyed by another
#           program (xdotool windowclose), SIGTERM: the script stops (as in window), gone within
#           2 s, status 0; a destroyed window is said in the log
#   fds     started with standard error, output, or all three standard descriptors closed (the
#           log and a print of the script going there); SIGTERM: gone within 2 s, status 0
#   dialog  the open-file dialog (OPEN_FILE bound to F3 by a keymap of hotkeys only; a stand-in
#           zenity that never answers) open; SIGTERM, the window closed or destroyed: gone within
#           2 s, status 0, and the dialog's processes are gone; LANG=C.UTF-8: the keymap's line
#           of the log is English
#   commands a script's os.execute('sleep ...'), the close of an io.popen command, and a command
#           os.execute left in the background; SIGTERM or the window closed: gone within 2 s,
#           status 0, and none of the commands' processes is left
#   splash  the window closed or Alt+F4 as soon as the window shows (the splash screen, no SAVE):
#           gone within 2 s, status 0, the configuration names the disc
#   held    the --script waits where no hook reaches (a C function of the C library, pause(),
#           loaded with package.loadlib); the window closed, Alt+F4 or the window destroyed: the
#           stop watchdog sees the close, gone within 2 s, status 0, and the log says the close was
#           not answered
#   loaded  closes in a row on a loaded machine (a busy process on every processor from the
#           moment the hold begins): the open-file dialog open, a --script looping over upper of a
#           64 MiB string, and an os.execute whose shell waits on a command beside one it left in
#           the background; each ended by the window closed, Alt+F4 and the window destroyed
#           (9 closes in a row, each in a program of its own): gone within 10 s (the busy
#           processes share the processors), status 0, the dialog's processes gone, the
#           command's process group empty
#   leaks   a script posted to the debug server runs, then SIGTERM, with the leak check on (a
#           build with the address sanitizer): no leak allocated through our code is reported
# Each "gone within" counts the program's own time: what its threads of normal priority waited
# for a processor or the disc on a busy machine is added to the bound (30 s in all at most); a
# hang waits for neither.
# Exit status 77 = skipped (no Xvfb, xdotool, no ROM set, no DSK).
set -u
mode=$1 bin=$2 roms=${3:-} dsk=${4:-} closer=${5:-}
tmp=$(mktemp -d /tmp/qv_ends_XXXXXX)
xvfb=
cleanup() {
  # A program a failed or stopped case left running, then its display.
  [ -n "${prog:-}" ] && kill -KILL "$prog" 2>/dev/null
  [ -n "$xvfb" ] && kill -CONT "$xvfb" 2>/dev/null && kill "$xvfb" 2>/dev/null
  # What a failed case left: the stand-in dialog's processes, a script's command.
  [ -s "$tmp/dialog.pids" ] && kill $(cat "$tmp/dialog.pids") 2>/dev/null
  [ -n "${left:-}" ] && kill $(pgrep -f -- "$left") 2>/dev/null
  [ -s "$tmp/group" ] && kill -- "-$(cat "$tmp/group")" 2>/dev/null
  stop_load
  exec 7>&- 8>&- 2>/dev/null
  rm -rf "$tmp"
}
# Busy processes, one on every processor: $busy holds their pids.
busy=
start_load() {
  local i
  for i in $(seq "$(nproc)"); do
    sh -c 'while :; do :; done' &
    busy="$busy $!"
  done
}
stop_load() {
  [ -n "$busy" ] && kill $busy 2>/dev/null
  busy=
}
trap cleanup EXIT
# Stopped from outside (a time limit, ^C): the same cleanup.
trap 'exit 1' HUP INT TERM
export SDL_AUDIODRIVER=dummy XDG_DATA_HOME=$tmp/data
unset MESA_SHADER_CACHE_DISABLE
log=$tmp/log.txt
. "$(dirname "$0")/../../helpers/program_window.sh"

need Xvfb xdotool
[ -f "$roms/OS_6128_EN.rom" ] || { echo "SKIP: no ROM set in $roms"; exit 77; }
[ -f "$dsk" ] || { echo "SKIP: no disc image $dsk"; exit 77; }
case "$mode" in window | scripts | dialog | commands | splash | held | loaded) [ -x "$closer" ] || { echo "SKIP: no tool $closer"; exit 77; } ;; esac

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
# unless OUT names another file, input from /dev/null unless IN names another.
start_program() {  # [OPTIONS...]
  cp "$dsk" "$tmp/disc.dsk" && chmod 0644 "$tmp/disc.dsk"
  rm -rf "$tmp/cfg"
  : >"$log"
  "$bin" -C "$tmp/cfg" -R "$roms" -l EN -k uk --size 768x542 --no-splash --turbo -X 1000000 \
    --script "$tmp/save.lua" "$@" "$tmp/disc.dsk" <"${IN:-/dev/null}" >"${OUT:-$log}" 2>&1 &
  prog=$!
}

# Milliseconds since the epoch.
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# What the threads of normal or higher priority of the program and of its X server (the window's
# close and the drawing go through it) waited for a processor, in ns: the first look per thread in
# wait_from, the last in wait_at (a busy machine, not the program); and the milliseconds between
# looks that found one of them waiting for the disc (state D: the discs and the configuration are
# synced, and a busy disc takes its time), in disc_ms.
declare -A wait_from wait_at
look_at_waits() {
  local t line rest d _ on_disc=0 ms
  for t in /proc/"$prog"/task/* /proc/"$xvfb"/task/*; do
    read -r line <"$t/stat" 2>/dev/null || continue
    read -r _ d _ <"$t/schedstat" 2>/dev/null || continue
    rest=${line##*) }
    set -- $rest
    [ "${17:-1}" -le 0 ] 2>/dev/null || continue  # nice
    [ "$1" = D ] && on_disc=1
    t=${t##*/}
    [ -n "${wait_from[$t]:-}" ] || wait_from[$t]=$d
    wait_at[$t]=$d
  done
  ms=$(now_ms)
  [ "$on_disc" = 1 ] && [ -n "${last_look:-}" ] && disc_ms=$((disc_ms + ms - last_look))
  last_look=$ms
}
# The end starts now: $t0 (ms), the first look at the waits.
start_clock() {
  wait_from=() wait_at=() disc_ms=0 last_look=
  look_at_waits
  t0=$(now_ms)
}
# Milliseconds the thread that waited most for a processor waited since its first look.
waited_ms() {
  local t most=0
  for t in "${!wait_at[@]}"; do
    [ $((wait_at[$t] - wait_from[$t])) -gt "$most" ] && most=$((wait_at[$t] - wait_from[$t]))
  done
  echo $((most / 1000000))
}

# The program gone within $1 seconds of $2 (ms, from start_clock), not counting what it waited
# for a processor or the disc (a hang waits for neither; no more than 30 s in all): its exit
# status in $rc; fails with $3 else.
gone_within() {
  local waited=0
  while kill -0 "$prog" 2>/dev/null; do
    look_at_waits
    waited=$(($(waited_ms) + disc_ms))
    if [ "$(now_ms)" -gt $(($2 + $1 * 1000 + waited)) ] || [ "$(now_ms)" -gt $(($2 + 30000)) ]; then
      kill -KILL "$prog"
      fail "$3: still running $1 s later (and $waited ms waiting for a processor or the disc)"
    fi
    sleep 0.05
  done
  wait "$prog"
  rc=$?
  echo "$3: gone after $(($(now_ms) - $2)) ms ($waited ms of it waiting for a processor or the disc), exit status $rc"
  prog=
}

# Ends the program by $1: TERM (SIGTERM), close (the window manager's close), altf4 (the keys),
# destroy (another program destroys the window); gone within $3 s (2 s unless given); $2 names
# the case.
end_by() {
  local t0
  case "$1" in
    TERM) start_clock; kill -TERM "$prog" ;;
    close) start_clock; "$closer" "$wid" || fail "$2: x_close_request" ;;
    altf4)
      xdotool windowfocus --sync "$wid" 2>/dev/null
      start_clock
      xdotool key alt+F4 || fail "$2: xdotool key"
      ;;
    destroy) start_clock; xdotool windowclose "$wid" || fail "$2: xdotool windowclose" ;;
  esac
  gone_within "${3:-2}" "$t0" "$2"
}

# The program has no thread of the lowest priority (nice 19, SCHED_BATCH or SCHED_IDLE, as Mesa
# gives its shader cache's writer): the end waits for each thread, and a busy machine gives such a
# thread a slice seconds later.
lowest_priority_threads() {
  local low
  low=$(ps -L -o tid=,cls=,ni=,comm= -p "$prog" | awk '$3 == 19 || $2 == "B" || $2 == "IDL"')
  [ -z "$low" ] || fail "threads of the lowest priority: $low"
}

# No process whose command line holds $1 is left.
none_left() {
  local left
  left=$(pgrep -f -- "$1" || true)
  [ -z "$left" ] || { ps -o pid,pgid,args -p "$left"; kill $left 2>/dev/null; fail "$2: left running: $1"; }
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

# The script was stopped, by either of the two answers to a stop: its abort, met at the script's
# next step, or, when the main thread made no step for half a second (a long stretch of a library
# call on a busy machine), the stop watchdog, which keeps the discs and the configuration all the
# same and ends the program (check_kept and the bound of the end look at that). Which one comes
# first depends on the machine's load. $1 names the case.
script_stopped() {
  grep -q "CSL: runtime error: script aborted" "$log" && return 0
  if grep -Eq "(Window close|Stop signal) not answered within half a second" "$log"; then
    echo "$1: the stop watchdog answered before the script's next step"
    return 0
  fi
  fail "$1: the script was not stopped"
}

# The stand-in open-file dialog (OPEN_FILE bound to F3): it records its own pid and its child's,
# and never answers.
stand_in_dialog() {
  mkdir -p "$tmp/bin"
  cat >"$tmp/bin/zenity" <<'SH'
#!/bin/sh
echo $$ >>"$QV_DIALOG_PIDS"
sleep 600 &
echo $! >>"$QV_DIALOG_PIDS"
wait
SH
  chmod 0755 "$tmp/bin/zenity"
  printf '[emulator hotkeys]\n0x4000003c = OPEN_FILE\n' >"$tmp/keymap.cfg"
  export QV_DIALOG_PIDS=$tmp/dialog.pids PATH="$tmp/bin:$PATH"
}

# F3 opens the dialog: both its processes run. $1 names the case.
open_dialog() {
  local i
  xdotool windowfocus --sync "$wid" 2>/dev/null
  xdotool key F3
  for i in $(seq 100); do [ "$(wc -l <"$QV_DIALOG_PIDS")" -ge 2 ] && break; sleep 0.1; done
  [ "$(wc -l <"$QV_DIALOG_PIDS")" -ge 2 ] || fail "$1: F3 opened no dialog"
}

# No living process is left in the process group $1 (a dead one init has not reaped yet: Z); $2
# names the case.
group_gone() {
  local pid
  for pid in $(pgrep -g "$1"); do
    case "$(ps -o stat= -p "$pid")" in "" | Z*) ;; *) ps -o pid,pgid,args -p "$pid"; kill "$pid"; fail "$2: process $pid of the command's group is left" ;; esac
  done
}

# The dialog's processes are gone (a process init has not reaped yet is dead: Z).
dialog_gone() {
  local pid
  for pid in $(cat "$QV_DIALOG_PIDS"); do
    case "$(ps -o stat= -p "$pid")" in "" | Z*) ;; *) kill "$pid"; fail "$1: the dialog's process $pid is left" ;; esac
  done
}

case "$mode" in
  exits)
    for entry in "os.exit(0)|0" "os.exit(1)|1" "os.exit(true, true)|0"; do
      call=${entry%|*}
      want=${entry#*|}
      save_script "$call
error('os.exit returned')"
      start_program --web-port "$port"
      wait_window 120 || fail "$call: no window"
      lowest_priority_threads
      wait_log "CSL: script ended by os.exit" 240 || fail "$call: the script did not end by os.exit"
      start_clock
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
    start_clock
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
    start_clock
    kill -TERM "$prog"
    # Longer than the half second after which the stop watchdog acts on a main thread held in a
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
    start_clock
    "$closer" "$wid" || fail "x_close_request"
    gone_within 2 "$t0" "window closed during a posted pattern search"
    check_kept "window closed" 0
    script_stopped "window closed during a posted pattern search"
    ;;
  scripts)
    concat="local t = {} for i = 1, 2000000 do t[i] = 'abcdef' end csl_version('looping') while true do local s = table.concat(t, ',') end"
    upper="local s = string.rep('a', 1 << 27) csl_version('looping') while true do local u = s:upper() end"
    plain="csl_version('looping') while true do end"
    # Held open, never written or read: standard input and output that never go on.
    mkfifo "$tmp/in" "$tmp/out" "$tmp/fifo"
    exec 7<>"$tmp/out" 8<>"$tmp/in"
    read="csl_version('looping') local line = io.read()"
    print="csl_version('looping') while true do print(string.rep('p', 1000)) end"
    require="package.path = '$tmp/fifo' csl_version('looping') require('held')"
    # how the program ends|standard input (in) or output (out) on its FIFO|what the script loops
    # over, or waits in, once its SAVE is done
    for entry in "altf4|-|$concat" "close|-|$upper" "destroy|-|$plain" "destroy|-|$concat" "altf4|in|$read" \
      "TERM|in|$read" "close|-|csl_version('looping') local f = io.open('$tmp/fifo')" \
      "destroy|-|csl_version('looping') local f = io.open('$tmp/fifo', 'w')" "altf4|out|$print" \
      "altf4|-|$require" "close|-|$require" "destroy|-|$require"; do
      how=${entry%%|*}
      rest=${entry#*|}
      where=${rest%%|*}
      code=${rest#*|}
      save_script "$code"
      case "$where" in
        in) IN=$tmp/in start_program --no-web-server ;;
        out) OUT=$tmp/out start_program --no-web-server --save-log "$log" ;;
        *) start_program --no-web-server ;;
      esac
      wait_window 60 || fail "no window"
      wait_log "CSL script version: looping" 240 || fail "$how: the script did not start its loop"
      sleep 1
      end_by "$how" "$how during: $code"
      check_kept "$how" 0
      script_stopped "$how during: $code"
      if [ "$how" = destroy ]; then
        grep -q "The window was destroyed by another program: the program ends" "$log" \
          || fail "the destroyed window is not said"
      fi
    done
    ;;
  fds)
    # No log file: the log and the script's print go to the descriptors as they are. The script
    # says its SAVE is done in a file of its own.
    save_script "print('saved') io.open('$tmp/saved', 'w'):close() while true do wait_frames(10) end"
    for closed in "2" "1" "0 1 2"; do
      cp "$dsk" "$tmp/disc.dsk" && chmod 0644 "$tmp/disc.dsk"
      rm -rf "$tmp/cfg" "$tmp/saved"
      : >"$log"
      args=(-C "$tmp/cfg" -R "$roms" -l EN -k uk --size 768x542 --no-splash --turbo -X 1000000 --no-web-server
        --script "$tmp/save.lua" "$tmp/disc.dsk")
      case "$closed" in
        2) "$bin" "${args[@]}" >/dev/null 2>&- & ;;
        1) "$bin" "${args[@]}" >&- 2>/dev/null & ;;
        *) "$bin" "${args[@]}" <&- >&- 2>&- & ;;
      esac
      prog=$!
      for i in $(seq 2400); do [ -e "$tmp/saved" ] && break; kill -0 "$prog" 2>/dev/null || break; sleep 0.1; done
      [ -e "$tmp/saved" ] || fail "descriptors $closed closed: the SAVE did not end"
      sleep 0.5
      end_by TERM "descriptors $closed closed"
      check_kept "descriptors $closed closed" 0
    done
    ;;
  dialog)
    stand_in_dialog
    export LANG=C.UTF-8
    save_script "csl_version('saved')"
    for how in TERM close destroy; do
      : >"$QV_DIALOG_PIDS"
      start_program --no-web-server --keymap "$tmp/keymap.cfg"
      wait_window 60 || fail "no window"
      wait_log "CSL script version: saved" 240 || fail "$how: the SAVE did not end"
      open_dialog "$how"
      sleep 0.5
      end_by "$how" "$how while the dialog is open"
      check_kept "$how, dialog open" 0
      dialog_gone "$how"
      # A keymap of hotkeys only, said in the run's language as every line of the log.
      grep -qx "keymap: 0 override(s) loaded from $tmp/keymap.cfg" "$log" || fail "$how: the keymap's line is not said in English"
    done
    ;;
  commands)
    # how the program ends|what the script runs once its SAVE is done|the command left behind
    for entry in "TERM|os.execute('sleep 37.25')|sleep 37.25" "close|os.execute('sleep 37.5')|sleep 37.5" \
      "close|local f = io.popen('sleep 38.25') f:close()|sleep 38.25" \
      "TERM|os.execute('sleep 39.25 & exit 0') while true do end|sleep 39.25"; do
      how=${entry%%|*}
      rest=${entry#*|}
      code=${rest%|*}
      left=${rest##*|}
      save_script "csl_version('running') $code"
      start_program --no-web-server
      wait_window 60 || fail "no window"
      wait_log "CSL script version: running" 240 || fail "$how: the SAVE did not end"
      sleep 1
      pgrep -f -- "$left" >/dev/null || fail "$how: the command $left does not run"
      end_by "$how" "$how during: $code"
      check_kept "$how, $code" 0
      none_left "$left" "$how during: $code"
    done
    ;;
  splash)
    for how in close altf4; do
      cp "$dsk" "$tmp/disc.dsk" && chmod 0644 "$tmp/disc.dsk"
      rm -rf "$tmp/cfg"
      : >"$log"
      "$bin" -C "$tmp/cfg" -R "$roms" -l EN -k uk --size 768x542 --splash --no-web-server "$tmp/disc.dsk" >"$log" 2>&1 &
      prog=$!
      wait_window 60 || fail "no window"
      end_by "$how" "$how at the splash screen"
      [ "$rc" -eq 0 ] || fail "$how at the splash screen: exit status $rc"
      grep -qx "last_disk_a=$tmp/disc.dsk" "$tmp/cfg/quorvale-lite.conf" || fail "$how: the configuration was not saved"
    done
    ;;
  held)
    # The C library's pause(), called as a Lua function: it returns on a signal only.
    save_script "local hold = package.loadlib('libc.so.6', 'pause') csl_version('holding') hold()"
    for how in close altf4 destroy; do
      start_program --no-web-server
      wait_window 60 || fail "no window"
      wait_log "CSL script version: holding" 240 || fail "$how: the script did not start its hold"
      sleep 1
      end_by "$how" "$how while a C function holds the script"
      check_kept "$how, C function holding" 0
      grep -q "Window close not answered within half a second" "$log" || fail "$how: the unanswered close is not said"
    done
    ;;
  loaded)
    stand_in_dialog
    upper="local s = string.rep('a', 1 << 26) csl_version('holding') while true do local u = s:upper() end"
    # The shell writes its process group, then waits on a command beside one left in the background.
    execute="csl_version('holding') os.execute('echo \$\$ >$tmp/group; (sleep 300; echo late) & sleep 300')"
    n=0
    for hold in dialog upper execute; do
      for how in close altf4 destroy; do
        n=$((n + 1))
        case "$hold" in
          dialog) save_script "csl_version('holding')" ;;
          upper) save_script "$upper" ;;
          execute) save_script "$execute" ;;
        esac
        : >"$QV_DIALOG_PIDS"
        rm -f "$tmp/group"
        start_program --no-web-server --keymap "$tmp/keymap.cfg"
        wait_window 60 || fail "no window"
        wait_log "CSL script version: holding" 240 || fail "$how, $hold: the SAVE did not end"
        [ "$hold" = dialog ] && open_dialog "$how, $hold"
        start_load
        sleep 0.5
        # Every processor busy beside the program, the closing tool and the display server: a
        # sound end takes a second or two there; a lost close holds the program far longer.
        end_by "$how" "$how while loaded, $hold ($n)" 10
        stop_load
        check_kept "$how, $hold" 0
        dialog_gone "$how, $hold"
        if [ "$hold" = execute ]; then
          [ -s "$tmp/group" ] || fail "$how: the command did not run"
          group_gone "$(cat "$tmp/group")" "$how, $hold"
        fi
      done
    done
    ;;
  leaks)
    # The software renderer. (A framebuffer of the display's own would hide a leak: what it
    # holds of freed blocks may look like pointers to the lost ones.)
    export SDL_RENDER_DRIVER=software
    save_script "csl_version('saved')"
    start_program --web-port "$port"
    wait_log "CSL script version: saved" 240 || fail "the SAVE did not end"
    body="local t = {} for i = 1, 1000 do t[i] = string.rep('x', i) end csl_version('posted ' .. #table.concat(t))"
    answer=$(http_answer POST "/api/script?lang=lua" "$body" | head -n 1)
    [ "${answer#HTTP/1.? }" = "200 OK" ] || fail "the script was not taken: $answer"
    wait_log "CSL script version: posted 500500" 60 || fail "the posted script did not run"
    # The leak check itself takes its time at the exit.
    start_clock
    kill -TERM "$prog"
    gone_within 20 "$t0" "SIGTERM after a posted script"
    # Only what a library unloaded before the check keeps is reported without our code in its
    # allocation's stack; such a report sets the sanitizer's exit status, 1.
    want=0
    if grep -q "LeakSanitizer: detected memory leaks" "$log"; then
      grep -Eq '^    #[0-9]+ .* \.\./(quorvale-SDL2|core)/' "$log" && fail "a leak is reported"
      want=1
    fi
    check_kept "posted script" "$want"
    grep -q "ERROR: AddressSanitizer" "$log" && fail "the address sanitizer found a fault"
    ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
echo PASS
