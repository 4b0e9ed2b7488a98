#!/usr/bin/env bash
# Runs the built quorvale-lite as a user does: program_run.sh MODE BINARY ROM_DIR [SCREEN_TEXT_TOOL]
#   help     --help prints the option groups and exits 0
#   run      under Xvfb with the dummy audio driver, --autoExit 25 exits 0
#   noroms   an empty ROM folder: non-zero exit and an error naming the file and the folder
#   novideo  a video driver that cannot start, and a display that does not answer: the error is
#            reported and the exit status is 1
#   screenshot  under Xvfb, screenshots of the window (ImageMagick import) until CHECKER finds the
#            6128 start-up screen in one: program_run.sh screenshot BINARY ROM_DIR CHECKER
#   autotype --autotype types a BASIC line; the window's picture, read back as text, shows its result
#   keys     the same line typed on the host keyboard with xdotool reaches BASIC the same way, so
#            does a number typed on the keypad (once); then the F10 hotkey resets the machine
#   ipf      an IPF image of the diagnostics disc (made by dsk_to_ipf) given on the command line,
#            RUN"DIAG typed: the window shows the diagnostics menu, read with the program's font
#            program_run.sh ipf BINARY ROM_DIR SCREEN_TEXT_TOOL DSK_TO_IPF DIAG_DSK DIAG_ROM
#   taps     a line typed by xdotool with 1 ms between keys (every key shorter than a frame)
#            reaches BASIC whole
#   tapsave  the same speed for SAVE"BOOKKEEP on a copy of a DSK (doubled letters, which X11
#            hands on as a held key that repeats): the file gets that name whole
#            program_run.sh tapsave BINARY ROM_DIR SCREEN_TEXT_TOOL DSK
#   keyrepeat ten 300 ms holds of the key a, with the host's key repeat at a 100 ms delay and 50 a
#            second (xset r rate 100 50) and at 660 ms and 25 a second: ten letters both times
#   crtcview Ctrl+F11 selects the first CRTC view and names it in the window title; a message
#            (F7's volume) shows over it for its five seconds, then the view's name comes back
#   zoom     --zoom 4 on a 1280 x 1024 screen: the window of zoom 1 (768 x 542) inside the
#            screen, and the log says why
#   badvalues bad values of -l, --lang-ui, -k, --keymap and --save-log: each named on the terminal
#            and in the log file with what is used instead; the program runs
#   tapesave |TAPE and SAVE"X" typed, a key pressed at the REC and PLAY prompt: the window title
#            says that the deck cannot record and nothing is saved; the log says it once
#   tape     a CDT tape given on the command line (program_run.sh tape BINARY ROM_DIR TOOL TAPE)
#            goes in with PLAY down: |TAPE and RUN" typed in turbo mode load cpcrogue until its
#            title asks for ENTER
#   report   --report=PATH writes the diagnostic report (its sections, the debug server's address;
#            the log says the built-in page is served, there being no page file beside the program);
#            a PATH in a folder that does not exist logs the warning and the program runs on;
#            --report FILE (a space) opens FILE as a file, leaves it as it was and writes the
#            report to the configuration folder, as --help shows ("--report[=FILE]")
#   nohome   no HOME and an account the password database does not know (root only, setpriv;
#            no window, SDL_VIDEODRIVER=offscreen): the log says that there is no configuration
#            folder and nothing is saved, and no file is written, beside the program or anywhere
#   dumpkeymap --dump-keymap writes the keymap file and exits 0 before any window opens
#   basic    a .bas file on the command line is injected after the boot and RUN: its output
#            shows on the screen
#   plus     under Xvfb, a GX4000 on our own cartridge shows its red border, and a 6128 Plus with
#            the French system cartridge as OS_PLUS_FR.cpr in its ROM folder shows the cartridge's
#            menu, where Ctrl+1 starts BASIC alone; --autotype text waits for BASIC (f1 pressed
#            for it): program_run.sh plus BINARY ROM_DIR SCREEN_TEXT_TOOL PROBE_BIN SYSTEM_CPR
#   savedisc a SAVE typed with --autotype on a copy of a DSK reaches the file at --autoExit, and
#            another at a stop signal: program_run.sh savedisc BINARY ROM_DIR SCREEN_TEXT_TOOL DSK
#   snapshot a snapshot given on the command line plays; F2 writes a PNG of the screen, F4 a
#            snapshot file, Shift+F4 loads it back (and says the refusal and why when the file is cut)
#            program_run.sh snapshot BINARY ROM_DIR SCREEN_TEXT_TOOL SNA
# Exit status 77 = skipped (no Xvfb, no import, no xdotool for "keys", "taps" and "crtcview", or
# no ROM set for the modes that run the machine).
set -u
mode=$1 bin=$2 roms=${3:-} checker=${4:-}
tmp=$(mktemp -d /tmp/qv_prog_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export SDL_AUDIODRIVER=dummy
log=$tmp/log.txt

need_xvfb() {
  if ! command -v xvfb-run >/dev/null 2>&1; then echo "SKIP: xvfb-run is not installed"; exit 77; fi
}

# Runs this script's inner mode $1 (with the rest as its arguments) under a new Xvfb; once more
# under another one when the first display stayed blank (status 3 of start_seen).
xvfb_inner() {
  xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$0" "$@"
  local rc=$?
  [ "$rc" -eq 3 ] || return "$rc"
  echo "NOTE: the display stayed blank; running again under a new X server"
  xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$0" "$@"
}

need_roms() {
  if [ ! -f "$roms/OS_6128_EN.rom" ]; then echo "SKIP: no ROM set in $roms"; exit 77; fi
}

# Text of the CPC screen in the window, read out of a picture of the whole display (with the
# diagnostics program's font when $font names its ROM).
screen_text() {
  import -window root -depth 8 "ppm:$tmp/shot.ppm" 2>/dev/null &&
    "$tool" "$tmp/shot.ppm" "$roms/OS_6128_EN.rom" ${font:+"$font"}
}

# Waits (up to $2 seconds, a picture a second) for the screen to show the extended regex $1.
# The limit is on the clock, not on the pictures, so that a slow capture still ends the wait
# (with the screen and the log shown) before the test's own timeout kills it silently; one more
# picture after the limit, so that a capture slower than the whole wait is still looked at.
wait_screen() {
  local end=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$end" ]; do
    screen_text >"$tmp/screen.txt" 2>/dev/null
    grep -Eq "$1" "$tmp/screen.txt" && return 0
    sleep 1
  done
  screen_text >"$tmp/screen.txt" 2>/dev/null
  grep -Eq "$1" "$tmp/screen.txt"
}

# The result of PRINT "Hello, World!" : PRINT 6*7 on the screen, after the typed line.
check_hello() {
  grep -v '^$' "$tmp/screen.txt"
  grep -Eq '^ *PRINT "Hello, World!" : PRINT 6\*7$' "$tmp/screen.txt" || { echo "FAIL: typed line not shown"; return 1; }
  grep -Eq '^ *Hello, World!$' "$tmp/screen.txt" || { echo "FAIL: no Hello, World!"; return 1; }
  grep -Eq '^ *42$' "$tmp/screen.txt" || { echo "FAIL: no 42"; return 1; }
}

# The CRTC type a fresh configuration gives (1), 768 x 542 window: each CPC pixel is 2 x 2.
start_program() {
  "$bin" -C "$tmp/cfg" -R "$roms" -l EN -k uk --size 768x542 --no-splash --no-web-server -X 6000 "$@" \
    >"$log" 2>&1 &
  prog=$!
}

# A 16 KiB bank made of binary $1, in a one-bank CPR written to $2.
own_cpr() {
  cp "$1" "$tmp/bank0" && truncate -s 16384 "$tmp/bank0"
  { printf 'RIFF\x0c\x40\x00\x00AMS!cb00\x00\x40\x00\x00'; cat "$tmp/bank0"; } >"$2"
}

# Waits up to 60 s for more than a fraction $3 of the screen in colour $1 (within fuzz $2).
seen_colour() {
  local i part
  for i in $(seq 60); do
    sleep 1
    import -window root -depth 8 "ppm:$tmp/shot.ppm" 2>/dev/null || continue
    part=$(convert "$tmp/shot.ppm" -fuzz "$2" -fill white -opaque "$1" -fill black +opaque white \
           -format '%[fx:mean]' info: 2>/dev/null)
    awk -v p="${part:-0}" -v m="$3" 'BEGIN { exit !(p > m) }' && return 0
  done
  return 1
}

# What the display shows: the picture's mean level, each named window with its place, and
# whether the program still runs.
describe_display() {
  import -window root -depth 8 "ppm:$tmp/shot.ppm" 2>/dev/null &&
    echo "picture mean level: $(convert "$tmp/shot.ppm" -format '%[fx:mean]' info: 2>/dev/null)"
  if command -v xdotool >/dev/null 2>&1; then
    local w
    for w in $(xdotool search --name . 2>/dev/null); do
      echo "window $w \"$(xdotool getwindowname "$w" 2>/dev/null)\" $(xdotool getwindowgeometry "$w" 2>/dev/null | tr '\n' ' ')"
    done
  fi
  command -v xwininfo >/dev/null 2>&1 &&
    echo "windows on the display: $(xwininfo -root -children 2>/dev/null | grep -c '^ *0x')"
  echo "display: $DISPLAY, the program's: $(tr '\0' '\n' </proc/"$prog"/environ 2>/dev/null | sed -n 's/^DISPLAY=//p')"
  if kill -0 "$prog" 2>/dev/null; then echo "the program runs"; else echo "the program has ended"; fi
}

# start_program, then up to 60 s for any text on the CPC screen. A display that shows none
# in that time (seen in CI: a blank picture for minutes while the program ran, and again after
# a second start under the same server) is described and the program started once more; when
# that start stays blank as well, the run ends with status 3 and xvfb_inner tries a new server.
start_seen() {
  start_program "$@"
  wait_screen '[^ ]' 60 && return 0
  echo "NOTE: no text on the screen 60 s after the start; starting the program again"
  describe_display
  tail -n 5 "$log"
  stop_program
  start_program "$@"
  wait_screen '[^ ]' 60 && return 0
  echo "NOTE: the second start shows no text either"
  describe_display
  stop_program
  exit 3
}

# Starts the program, waits for the BASIC prompt and gives its window the focus ($wid).
start_at_prompt() {
  start_seen "$@"
  wait_screen '^ *Ready$' 240 || { stop_program; tail -n 20 "$log"; echo "FAIL: no BASIC prompt"; exit 1; }
  sleep 2
  wid=$(xdotool search --name "CPC" | head -n 1)
  [ -n "$wid" ] || { stop_program; echo "FAIL: no window"; exit 1; }
  xdotool windowfocus --sync "$wid"
}

stop_program() {
  kill "$prog" 2>/dev/null
  wait "$prog" 2>/dev/null
}

# Waits up to a minute for the window whose title names the machine; $wid is it.
find_cpc_window() {
  wid=
  local i
  for i in $(seq 60); do
    wid=$(xdotool search --name "CPC" 2>/dev/null | head -n 1)
    [ -n "$wid" ] && return 0
    sleep 1
  done
  stop_program
  tail -n 20 "$log"
  echo "FAIL: no window"
  exit 1
}

case "$mode" in
  inner-autotype)
    tool=$4
    start_seen --autotype 'PRINT "Hello, World!" : PRINT 6*7\n'
    wait_screen '^ *42$' 240; rc=$?
    sleep 1; screen_text >"$tmp/screen.txt"
    [ "$rc" -eq 0 ] || describe_display
    stop_program
    [ "$rc" -eq 0 ] || { cat "$tmp/screen.txt"; tail -n 20 "$log"; echo "FAIL: the typed line gave no result"; exit 1; }
    check_hello || exit 1
    ;;
  inner-keys)
    tool=$4
    start_at_prompt
    # Each key held long enough for the emulated keyboard scan to see it, then let go well
    # before the next one (the X server's layout is the US one).
    for k in shift+p shift+r shift+i shift+n shift+t space shift+apostrophe shift+h e l l o comma space \
             shift+w o r l d shift+1 shift+apostrophe space shift+semicolon space \
             shift+p shift+r shift+i shift+n shift+t space 6 shift+8 7 Return; do
      xdotool keydown "$k"; sleep 0.3; xdotool keyup "$k"; sleep 0.8
    done
    wait_screen '^ *42$' 120; rc=$?
    sleep 1; screen_text >"$tmp/screen.txt"
    [ "$rc" -eq 0 ] || { stop_program; cat "$tmp/screen.txt"; tail -n 20 "$log"; echo "FAIL: the typed line gave no result"; exit 1; }
    check_hello || { stop_program; exit 1; }
    # The keypad (NumLock on, so that X11 gives its digits as text too) types f1, f2, f5 once
    # each, which the firmware gives as 1, 2 and 5; its Enter is ENTER.
    xdotool key numlock; sleep 0.5
    for k in p r i n t space KP_1 KP_2 KP_5 KP_Enter; do
      xdotool keydown "$k"; sleep 0.3; xdotool keyup "$k"; sleep 0.8
    done
    wait_screen '^ *125$' 60; rc=$?
    screen_text >"$tmp/screen.txt"
    [ "$rc" -eq 0 ] && grep -Eq '^ *print 125$' "$tmp/screen.txt" \
      || { stop_program; cat "$tmp/screen.txt"; echo "FAIL: the keypad did not type 125 once"; exit 1; }
    # F10 is the hard-reset hotkey: the machine starts again and the typed lines are gone.
    xdotool key F10
    rc=1
    for i in $(seq 120); do
      sleep 1; screen_text >"$tmp/screen.txt"
      if grep -Eq '^ *Ready$' "$tmp/screen.txt" && ! grep -q 'Hello' "$tmp/screen.txt"; then rc=0; break; fi
    done
    stop_program
    [ "$rc" -eq 0 ] && grep -Eq '^ *BASIC 1\.1$' "$tmp/screen.txt" \
      || { cat "$tmp/screen.txt"; echo "FAIL: F10 did not reset the machine"; exit 1; }
    grep -q 'CPC hard reset' "$log" || { echo "FAIL: no hard reset logged"; exit 1; }
    ;;
  inner-ipf)
    tool=$4 font=$7
    "$5" "$6" "$tmp/diag.ipf" >"$log" 2>&1 || { cat "$log"; echo "FAIL: dsk_to_ipf"; exit 1; }
    start_seen --autotype 'RUN"DIAG\n' "$tmp/diag.ipf"
    wait_screen 'AMSTRAD DIAGNOSTICS' 240; rc=$?
    screen_text >"$tmp/screen.txt"
    stop_program
    grep -v '^$' "$tmp/screen.txt"
    [ "$rc" -eq 0 ] || { tail -n 20 "$log"; echo "FAIL: the diagnostics menu was not seen"; exit 1; }
    grep -Eq 'MODEL +: CPC 6128' "$tmp/screen.txt" || { echo "FAIL: the model line was not seen"; exit 1; }
    grep -q 'load_disk: drive A: OK' "$log" || { tail -n 20 "$log"; echo "FAIL: the IPF image was not logged as loaded"; exit 1; }
    ;;
  ipf)
    need_xvfb; need_roms
    command -v import >/dev/null 2>&1 || { echo "SKIP: import (ImageMagick) is not installed"; exit 77; }
    [ -x "${4:-}" ] && [ -x "${5:-}" ] || { echo "SKIP: no screen text tool or dsk_to_ipf"; exit 77; }
    [ -f "${6:-}" ] && [ -f "${7:-}" ] || { echo "SKIP: no diagnostics disc or ROM"; exit 77; }
    xvfb_inner inner-ipf "$bin" "$roms" "$4" "$5" "$6" "$7" || exit 1
    ;;
  inner-taps)
    tool=$4
    start_at_prompt
    xdotool type --delay 1 'print 1234'
    xdotool key --delay 1 Return
    wait_screen '^ *1234$' 60; rc=$?
    sleep 1; screen_text >"$tmp/screen.txt"
    stop_program
    grep -v '^$' "$tmp/screen.txt"
    [ "$rc" -eq 0 ] && grep -Eq '^ *print 1234$' "$tmp/screen.txt" \
      || { tail -n 20 "$log"; echo "FAIL: the quickly typed line did not reach BASIC whole"; exit 1; }
    ;;
  inner-tapsave)
    tool=$4 disk=$tmp/disc.dsk
    cp "$5" "$disk" && chmod u+w "$disk"   # the test material is read-only
    start_seen "$disk"
    wait_screen '^ *Ready$' 240 || { stop_program; tail -n 20 "$log"; echo "FAIL: no BASIC prompt"; exit 1; }
    # The title names the disc for a few seconds before it names the machine.
    wid=
    for i in $(seq 30); do
      wid=$(xdotool search --name "Quorvale" 2>/dev/null | head -n 1)
      [ -n "$wid" ] && break
      sleep 1
    done
    [ -n "$wid" ] || { stop_program; echo "FAIL: no window"; exit 1; }
    sleep 2
    xdotool windowfocus --sync "$wid"
    xdotool type --delay 1 '10 rem kk'
    xdotool key --delay 1 Return
    xdotool type --delay 1 'save"bookkeep'
    xdotool key --delay 1 Return
    saved=1
    for i in $(seq 120); do
      screen_text >"$tmp/screen.txt" 2>/dev/null
      if grep -q 'save"bookkeep' "$tmp/screen.txt" && [ "$(grep -c '^ *Ready$' "$tmp/screen.txt")" -ge 2 ]; then saved=0; break; fi
      sleep 1
    done
    kill -INT "$prog"; wait "$prog"
    grep -v '^$' "$tmp/screen.txt"
    [ "$saved" -eq 0 ] || { tail -n 20 "$log"; echo "FAIL: the quickly typed SAVE did not finish"; exit 1; }
    grep -Eq '^ *10 rem kk$' "$tmp/screen.txt" || { echo "FAIL: the line typed before is not whole"; exit 1; }
    grep -aq 'BOOKKEEPBAS' "$disk" \
      || { strings "$disk" | grep -a 'BAS' | head -n 5; echo "FAIL: no file BOOKKEEP.BAS on the disc"; exit 1; }
    ;;
  inner-keyrepeat)
    # The X server's repeat is set at its start (Xvfb takes no "xset r rate"); set it here too.
    tool=$4
    xset r rate "$5" "$6" 2>/dev/null
    echo "key repeat $5 ms, $6 a second: $(xset q | grep -o 'auto repeat delay:.*')"
    start_at_prompt
    for i in $(seq 10); do
      xdotool keydown a; sleep 0.3; xdotool keyup a; sleep 0.3
    done
    sleep 1; screen_text >"$tmp/screen.txt"
    stop_program
    grep -v '^$' "$tmp/screen.txt"
    letters=$(grep -E '^ *a+$' "$tmp/screen.txt" | tr -d ' \n')
    echo "${#letters}" >"$7"
    ;;
  inner-crtcview)
    start_program
    find_cpc_window
    xdotool windowfocus --sync "$wid"
    xdotool key ctrl+F11
    view="CRTC: Signal (PIXEL/BORDER/SYNC)"
    rc=1
    for i in $(seq 30); do
      title=$(xdotool getwindowname "$wid")
      case "$title" in *"$view") rc=0; break ;; esac
      sleep 1
    done
    echo "title: $title"
    [ "$rc" -eq 0 ] || { stop_program; echo "FAIL: Ctrl+F11 did not name the first CRTC view in the title"; exit 1; }
    # A message under the view (F7, the volume) shows for its five seconds, then the view's name.
    xdotool key F7
    start=$SECONDS seen=0 back=0
    while [ $((SECONDS - start)) -lt 20 ]; do
      title=$(xdotool getwindowname "$wid")
      case "$title" in
        *"Volume: 90%") seen=$((seen + 1)) ;;
        *"$view") [ "$seen" -gt 0 ] && { back=$((SECONDS - start)); break; } ;;
      esac
      sleep 0.5
    done
    stop_program
    echo "title: $title; the volume read $seen times, the view back after ${back} s"
    [ "$seen" -ge 4 ] || { echo "FAIL: the volume message did not stay in the title under the CRTC view"; exit 1; }
    [ "$back" -ge 3 ] || { echo "FAIL: the view's name did not come back after the message"; exit 1; }
    ;;
  taps)
    need_xvfb; need_roms
    command -v xdotool >/dev/null 2>&1 || { echo "SKIP: xdotool is not installed"; exit 77; }
    [ -x "${4:-}" ] || { echo "SKIP: no screen text tool"; exit 77; }
    xvfb_inner inner-taps "$bin" "$roms" "$4" || exit 1
    ;;
  tapsave)
    need_xvfb; need_roms
    command -v xdotool >/dev/null 2>&1 || { echo "SKIP: xdotool is not installed"; exit 77; }
    [ -x "${4:-}" ] || { echo "SKIP: no screen text tool"; exit 77; }
    [ -f "${5:-}" ] || { echo "SKIP: no disc image ${5:-}"; exit 77; }
    xvfb_inner inner-tapsave "$bin" "$roms" "$4" "$5" || exit 1
    ;;
  keyrepeat)
    need_xvfb; need_roms
    command -v xdotool >/dev/null 2>&1 || { echo "SKIP: xdotool is not installed"; exit 77; }
    [ -x "${4:-}" ] || { echo "SKIP: no screen text tool"; exit 77; }
    tool=$4
    for rate in "100 50 20" "660 25 40"; do
      read -r delay persec interval <<<"$rate"
      xvfb-run -a -s "-noreset -screen 0 1280x1024x24 -ardelay $delay -arinterval $interval" \
        "$0" inner-keyrepeat "$bin" "$roms" "$tool" "$delay" "$persec" "$tmp/letters_$delay" || exit 1
      echo "ten holds, repeat at $delay ms and $persec a second: $(cat "$tmp/letters_$delay") letters"
    done
    [ "$(cat "$tmp/letters_100")" = 10 ] && [ "$(cat "$tmp/letters_660")" = 10 ] \
      || { echo "FAIL: ten holds of a gave $(cat "$tmp/letters_100") and $(cat "$tmp/letters_660") letters, not 10"; exit 1; }
    ;;
  crtcview)
    need_xvfb; need_roms
    command -v xdotool >/dev/null 2>&1 || { echo "SKIP: xdotool is not installed"; exit 77; }
    xvfb_inner inner-crtcview "$bin" "$roms" || exit 1
    ;;
  inner-tapesave)
    tool=$4 said='Tape recording not available: nothing is saved'
    start_at_prompt --lang-ui en --autotype '|TAPE\nSAVE"X"\n'
    wait_screen 'Press REC and PLAY then any key' 120 \
      || { stop_program; cat "$tmp/screen.txt"; tail -n 20 "$log"; echo "FAIL: no REC and PLAY prompt"; exit 1; }
    case "$(xdotool getwindowname "$wid")" in *"$said"*) stop_program; echo "FAIL: told before any write"; exit 1 ;; esac
    xdotool key space
    told=1
    for i in $(seq 60); do
      title=$(xdotool getwindowname "$wid")
      case "$title" in *"$said"*) told=0; break ;; esac
      sleep 0.5
    done
    [ "$told" -eq 0 ] || { stop_program; tail -n 20 "$log"; echo "title: $title"; echo "FAIL: the title did not say the SAVE is lost"; exit 1; }
    echo "title: $title"
    # The firmware finishes its SAVE and says Ready again: one motor run, one report.
    saved=1
    for i in $(seq 60); do
      screen_text >"$tmp/screen.txt" 2>/dev/null
      if awk '/Saving X block 1/ { s = 1 } s && /^ *Ready$/ { r = 1 } END { exit !r }' "$tmp/screen.txt"; then saved=0; break; fi
      sleep 1
    done
    stop_program
    grep -v '^$' "$tmp/screen.txt"
    [ "$saved" -eq 0 ] || { tail -n 20 "$log"; echo "FAIL: the SAVE did not end"; exit 1; }
    n=$(grep -c 'tape recording is not available: nothing is saved' "$log")
    [ "$n" -eq 1 ] || { tail -n 20 "$log"; echo "FAIL: $n reports in the log, 1 expected"; exit 1; }
    ;;
  tapesave)
    need_xvfb; need_roms
    command -v xdotool >/dev/null 2>&1 || { echo "SKIP: xdotool is not installed"; exit 77; }
    [ -x "${4:-}" ] || { echo "SKIP: no screen text tool"; exit 77; }
    xvfb_inner inner-tapesave "$bin" "$roms" "$4" || exit 1
    ;;
  inner-basic)
    tool=$4
    printf '10 PRINT "SUM";6*7\r\n' >"$tmp/prog.bas"
    start_seen "$tmp/prog.bas"
    wait_screen '^ *SUM 42$' 240; rc=$?
    screen_text >"$tmp/screen.txt"
    stop_program
    [ "$rc" -eq 0 ] || { cat "$tmp/screen.txt"; tail -n 20 "$log"; echo "FAIL: the BASIC file gave no result"; exit 1; }
    grep -v '^$' "$tmp/screen.txt"
    grep -q 'BASIC inject: 18 bytes at 0x0170' "$log" || { tail -n 20 "$log"; echo "FAIL: no injection logged"; exit 1; }
    ;;
  basic)
    need_xvfb; need_roms
    [ -x "${4:-}" ] || { echo "SKIP: no screen text tool"; exit 77; }
    xvfb_inner inner-basic "$bin" "$roms" "$4" || exit 1
    ;;
  inner-tape)
    tool=$4
    start_seen --turbo --autotype '|TAPE\nRUN"\n \n' "$5"
    wait_screen 'PRESS ENTER TO START' 600; rc=$?
    screen_text >"$tmp/screen.txt"
    stop_program
    [ "$rc" -eq 0 ] || { cat "$tmp/screen.txt"; tail -n 20 "$log"; echo "FAIL: the tape did not load"; exit 1; }
    grep -q 'Read error' "$tmp/screen.txt" && { echo "FAIL: read error"; exit 1; }
    grep -q 'tape recording is not available' "$log" && { echo "FAIL: a tape loading was reported as a lost save"; exit 1; }
    ;;
  tape)
    need_xvfb; need_roms
    [ -x "${4:-}" ] || { echo "SKIP: no screen text tool"; exit 77; }
    [ -f "${5:-}" ] || { echo "SKIP: no tape ${5:-}"; exit 77; }
    xvfb_inner inner-tape "$bin" "$roms" "$4" "$5" || exit 1
    ;;
  autotype)
    need_xvfb; need_roms
    [ -x "${4:-}" ] || { echo "SKIP: no screen text tool"; exit 77; }
    xvfb_inner inner-autotype "$bin" "$roms" "$4" || exit 1
    ;;
  keys)
    need_xvfb; need_roms
    command -v xdotool >/dev/null 2>&1 || { echo "SKIP: xdotool is not installed"; exit 77; }
    [ -x "${4:-}" ] || { echo "SKIP: no screen text tool"; exit 77; }
    xvfb_inner inner-keys "$bin" "$roms" "$4" || exit 1
    ;;
  inner-savedisc)
    tool=$4 disk=$tmp/disc.dsk
    # The end of the program, at --autoExit: the file lists the new program.
    cp "$5" "$disk" && chmod u+w "$disk"   # the test material is read-only
    "$bin" -C "$tmp/cfg" -R "$roms" -l EN -k uk --crtc 0 --no-splash --no-web-server -X 1000 \
      --autotype '10 PRINT "SAVED"\nSAVE "T"\n' "$disk" >"$log" 2>&1; rc=$?
    [ "$rc" -eq 0 ] || { tail -n 20 "$log"; echo "FAIL: exit status $rc"; exit 1; }
    grep -aq 'T       BAS' "$disk" && grep -aq '"SAVED"' "$disk" \
      || { tail -n 20 "$log"; echo "FAIL: the saved program is not on the disc file"; exit 1; }
    cmp -s "$disk" "$5" && { echo "FAIL: disc file unchanged"; exit 1; }
    # A stop signal once the SAVE is done: the file holds it too.
    cp "$5" "$disk" && chmod u+w "$disk"   # the test material is read-only
    start_seen --autotype '10 PRINT "KEPT"\nSAVE "U"\n' "$disk"
    saved=1
    for i in $(seq 300); do
      screen_text >"$tmp/screen.txt" 2>/dev/null
      if grep -q 'SAVE "U"' "$tmp/screen.txt" && [ "$(grep -c '^ *Ready$' "$tmp/screen.txt")" -ge 2 ]; then saved=0; break; fi
      sleep 1
    done
    kill -INT "$prog"; wait "$prog"; rc=$?
    [ "$saved" -eq 0 ] || { cat "$tmp/screen.txt"; tail -n 20 "$log"; echo "FAIL: the SAVE did not finish"; exit 1; }
    [ "$rc" -eq 0 ] || { tail -n 20 "$log"; echo "FAIL: exit status $rc after SIGINT"; exit 1; }
    grep -aq 'U       BAS' "$disk" && grep -aq '"KEPT"' "$disk" \
      || { tail -n 20 "$log"; echo "FAIL: the program saved before the stop signal is not on the disc file"; exit 1; }
    grep -q "save_disk_to: drive A .* OK" "$log" || { echo "FAIL: no write-back logged"; exit 1; }
    ;;
  inner-snapshot)
    tool=$4
    cd "$tmp" || exit 1
    start_program "$5"
    sleep 8
    wid=$(xdotool search --name "CPC" | head -n 1)
    [ -n "$wid" ] || { stop_program; echo "FAIL: no window"; exit 1; }
    xdotool windowfocus --sync "$wid"
    title_has() {
      local i
      for i in $(seq 20); do
        case "$(xdotool getwindowname "$wid")" in *"$1"*) return 0 ;; esac
        sleep 0.5
      done
      return 1
    }
    xdotool key F2
    title_has "Screenshot: " || { stop_program; tail -n 20 "$log"; echo "FAIL: F2 wrote no screenshot"; exit 1; }
    png=$(ls quorvale_*.png 2>/dev/null | head -n 1)
    [ -n "$png" ] && [ "$(identify -format '%wx%h' "$png")" = "768x542" ] \
      || { stop_program; ls -l; echo "FAIL: no 768 x 542 PNG"; exit 1; }
    xdotool key F4
    title_has "Snapshot: ./snapshot_" || { stop_program; tail -n 20 "$log"; echo "FAIL: F4 saved nothing"; exit 1; }
    sna=$(ls snapshot_*.sna | head -n 1)
    [ "$(head -c 8 "$sna")" = "MV - SNA" ] || { stop_program; echo "FAIL: $sna is not a snapshot"; exit 1; }
    cp "$sna" full.sna
    head -c 70000 full.sna >"$sna"
    xdotool key shift+F4
    title_has "Snapshot refused: $sna: damaged or cut short" \
      || { stop_program; tail -n 20 "$log"; echo "FAIL: a cut snapshot was not reported"; exit 1; }
    cp full.sna "$sna"
    xdotool key F2
    sleep 1
    xdotool key shift+F4
    title_has "Snapshot: ./snapshot_" || { stop_program; tail -n 20 "$log"; echo "FAIL: Shift+F4 did not load"; exit 1; }
    sleep 2
    stop_program
    grep -q 'Snapshot refused' "$log" || { tail -n 20 "$log"; echo "FAIL: the refusal was not logged"; exit 1; }
    ;;
  snapshot)
    need_xvfb; need_roms
    command -v xdotool >/dev/null 2>&1 || { echo "SKIP: xdotool is not installed"; exit 77; }
    command -v identify >/dev/null 2>&1 || { echo "SKIP: ImageMagick is not installed"; exit 77; }
    [ -f "${5:-}" ] || { echo "SKIP: no snapshot ${5:-}"; exit 77; }
    xvfb_inner inner-snapshot "$bin" "$roms" "$4" "$5" || exit 1
    ;;
  savedisc)
    need_xvfb; need_roms
    [ -x "${4:-}" ] || { echo "SKIP: no screen text tool"; exit 77; }
    [ -f "${5:-}" ] || { echo "SKIP: no disc image ${5:-}"; exit 77; }
    xvfb_inner inner-savedisc "$bin" "$roms" "$4" "$5" || exit 1
    ;;
  inner-plus)
    tool=$4 probe=$5 system=$6 sprites=${7:-}
    # Our cartridge: the probe padded to one 16 KiB bank in a CPR.
    own_cpr "$probe" "$tmp/own.cpr"
    start_program --model gx4000 "$tmp/own.cpr"
    seen_colour 'rgb(255,0,0)' 25% 0.05; red=$?
    stop_program
    [ "$red" -eq 0 ] || { tail -n 20 "$log"; echo "FAIL: the GX4000 shows no red border"; exit 1; }
    grep -q "OS cartridge not found" "$log" && { echo "FAIL: the GX4000 looked for a system cartridge"; exit 1; }
    # The 6128 Plus and its system cartridge from the ROM folder.
    mkdir -p "$tmp/plusroms"
    cp "$system" "$tmp/plusroms/OS_PLUS_FR.cpr"
    "$bin" -C "$tmp/cfg2" -R "$tmp/plusroms" -l FR -k fr --size 768x542 --no-splash --no-web-server -X 6000 \
      --model 6128+ >"$log" 2>&1 &
    prog=$!
    menu=1
    for i in $(seq 120); do
      sleep 1
      import -window root -depth 8 "ppm:$tmp/shot.ppm" 2>/dev/null || continue
      "$tool" "$tmp/shot.ppm" "$roms/OS_PLUS_FR.rom" >"$tmp/screen.txt" 2>/dev/null
      grep -q 'f1 Amstrad BASIC' "$tmp/screen.txt" && grep -q "f2 Burnin' Rubber" "$tmp/screen.txt" && { menu=0; break; }
    done
    [ "$menu" -eq 0 ] || { stop_program; cat "$tmp/screen.txt"; tail -n 20 "$log"; echo "FAIL: no system cartridge menu"; exit 1; }
    # Ctrl+1 is f1 alone: the menu starts BASIC, and nothing else is typed.
    wid=$(xdotool search --name "CPC" | head -n 1)
    xdotool windowfocus --sync "$wid"
    xdotool keydown ctrl; sleep 0.2; xdotool keydown 1; sleep 0.3; xdotool keyup 1; sleep 0.2; xdotool keyup ctrl
    sleep 2
    for k in p r i n t space 6 shift+8 9 Return; do
      xdotool keydown "$k"; sleep 0.3; xdotool keyup "$k"; sleep 0.8
    done
    basic=1
    for i in $(seq 60); do
      import -window root -depth 8 "ppm:$tmp/shot.ppm" 2>/dev/null || continue
      "$tool" "$tmp/shot.ppm" "$roms/OS_PLUS_FR.rom" >"$tmp/screen.txt" 2>/dev/null
      grep -Eq '^ *54$' "$tmp/screen.txt" && { basic=0; break; }
      sleep 1
    done
    stop_program
    [ "$basic" -eq 0 ] && grep -Eq '^ *print 6\*9$' "$tmp/screen.txt" \
      || { cat "$tmp/screen.txt"; tail -n 20 "$log"; echo "FAIL: Ctrl+1 did not start BASIC alone"; exit 1; }
    # Text given at the start waits for BASIC: f1 is pressed for it in the menu.
    "$bin" -C "$tmp/cfg3" -R "$tmp/plusroms" -l FR -k fr --size 768x542 --no-splash --no-web-server -X 6000 \
      --model 6128+ --autotype 'PRINT 6*7\n' >"$log" 2>&1 &
    prog=$!
    typed=1
    for i in $(seq 120); do
      sleep 1
      import -window root -depth 8 "ppm:$tmp/shot.ppm" 2>/dev/null || continue
      "$tool" "$tmp/shot.ppm" "$roms/OS_PLUS_FR.rom" >"$tmp/screen.txt" 2>/dev/null
      grep -Eq '^ *42$' "$tmp/screen.txt" && { typed=0; break; }
    done
    stop_program
    [ "$typed" -eq 0 ] && grep -Eq '^ *PRINT 6\*7$' "$tmp/screen.txt" \
      || { cat "$tmp/screen.txt"; tail -n 20 "$log"; echo "FAIL: --autotype on the 6128 Plus did not reach BASIC"; exit 1; }
    grep -q "Plus menu: f1 (Amstrad BASIC) pressed" "$log" || { echo "FAIL: the f1 pressed for the text not logged"; exit 1; }
    # A 6128 Plus on our sprite cartridge: a 64 x 64 magenta hardware sprite on a black screen.
    if [ -f "$sprites" ]; then
      own_cpr "$sprites" "$tmp/sprites.cpr"
      start_program --model 6128+ "$tmp/sprites.cpr"
      seen_colour 'rgb(255,0,255)' 20% 0.001; seen=$?
      stop_program
      [ "$seen" -eq 0 ] || { tail -n 20 "$log"; echo "FAIL: the 6128 Plus shows no sprite"; exit 1; }
    fi
    ;;
  plus)
    need_xvfb
    if ! command -v import >/dev/null 2>&1; then echo "SKIP: import (ImageMagick) is not installed"; exit 77; fi
    [ -x "${4:-}" ] || { echo "SKIP: no screen text tool"; exit 77; }
    [ -f "${5:-}" ] || { echo "SKIP: the probe cartridge was not assembled"; exit 77; }
    [ -f "${6:-}" ] && [ -f "$roms/OS_PLUS_FR.rom" ] || { echo "SKIP: no French system cartridge"; exit 77; }
    xvfb_inner inner-plus "$bin" "$roms" "$4" "$5" "$6" "${7:-}" || exit 1
    ;;
  dumpkeymap)
    mkdir -p "$tmp/work"
    (cd "$tmp/work" && "$bin" -C "$tmp/cfg" -k uk --dump-keymap) >"$log" 2>&1; rc=$?
    tail -n 3 "$log"
    [ "$rc" -eq 0 ] || { echo "FAIL: exit status $rc"; exit 1; }
    f=$tmp/work/keymap-sdl.cfg
    [ -f "$f" ] || { echo "FAIL: keymap-sdl.cfg not written"; exit 1; }
    grep -q '^# layout: uk$' "$f" && grep -q '^A          = MAJ_A                      SHIFT$' "$f" \
      && grep -q '^0x00000031 = 1 ' "$f" && grep -q '^\[emulator hotkeys\]$' "$f" \
      || { echo "FAIL: keymap file content"; exit 1; }
    [ ! -e "$tmp/cfg/quorvale-lite.conf" ] || { echo "FAIL: configuration written"; exit 1; }
    ;;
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
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$bin" -C "$tmp/cfg" -R "$roms" -l EN --no-splash \
      --no-web-server -X 25 -v >"$log" 2>&1; rc=$?
    tail -n 25 "$log"
    [ "$rc" -eq 0 ] || { echo "FAIL: exit status $rc"; exit 1; }
    grep -q "Audio Stream created" "$log" || { echo "FAIL: no audio stream"; exit 1; }
    [ -f "$tmp/cfg/quorvale-lite.conf" ] || { echo "FAIL: configuration not written"; exit 1; }
    grep -q "ROM OS   : $roms/OS_6128_EN.rom" "$log" || { echo "FAIL: --verbose shows no debug message"; exit 1; }
    ;;
  nohome)
    { [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1; } || { echo "SKIP: needs root and setpriv"; exit 77; }
    need_roms
    uid=54321
    while getent passwd "$uid" >/dev/null; do uid=$((uid + 1)); done
    chmod 755 "$tmp" && mkdir -m 777 "$tmp/cwd"
    (cd "$tmp/cwd" && env -u HOME -u XDG_CONFIG_HOME -u QUORVALE_CONFIG_DIR -u XDG_DATA_HOME SDL_VIDEODRIVER=offscreen \
       setpriv --reuid="$uid" --regid="$uid" --clear-groups "$bin" -R "$roms" -l EN --no-splash --no-web-server \
       -X 25) >"$log" 2>&1; rc=$?
    tail -n 25 "$log"
    [ "$rc" -eq 0 ] || { echo "FAIL: exit status $rc"; exit 1; }
    why="no configuration folder: HOME is not set and the account has no home folder"
    { grep -F "Config: $why" "$log" | grep -qF "built-in defaults used, nothing is saved" \
      && grep -qF "Config: not saved: $why" "$log"; } || { echo "FAIL: the log does not say why nothing is saved"; exit 1; }
    [ -z "$(ls -A "$tmp/cwd")" ] || { ls -AR "$tmp/cwd"; echo "FAIL: files written in the current folder"; exit 1; }
    [ ! -e "$(dirname "$bin")/config" ] || { echo "FAIL: a configuration folder beside the program"; exit 1; }
    ;;
  report)
    need_xvfb
    need_roms
    port=$(( 20000 + RANDOM % 20000 ))
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$bin" -C "$tmp/cfg" -R "$roms" -l EN --no-splash \
      --web-port "$port" --report="$tmp/report.txt" -X 25 >"$log" 2>&1; rc=$?
    [ "$rc" -eq 0 ] || { tail -n 25 "$log"; echo "FAIL: exit status $rc"; exit 1; }
    grep -q "Diagnostic report: $tmp/report.txt" "$log" || { echo "FAIL: the report is not logged"; exit 1; }
    grep -qF "Web UI HTML: the built-in page (no page file at $(dirname "$bin")/quorvale-lite.html)" "$log" \
      || { grep "Web UI" "$log"; echo "FAIL: the log does not say that the built-in page is served"; exit 1; }
    for s in "\[System\]" "\[Emulator\]" "\[Configuration\]" "\[Audio\]" "\[Video\]" "\[Debug server\]" \
             "Core     : v[0-9A-F]" "Model    : CPC 6128" "Status   : active .* http://127.0.0.1:$port"; do
      grep -q "$s" "$tmp/report.txt" || { cat "$tmp/report.txt"; echo "FAIL: the report has no $s"; exit 1; }
    done
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$bin" -C "$tmp/cfg" -R "$roms" -l EN --no-splash \
      --no-web-server --report="$tmp/no/such/folder/r.txt" -X 25 >"$log" 2>&1; rc=$?
    [ "$rc" -eq 0 ] || { tail -n 25 "$log"; echo "FAIL: exit status $rc with an unwritable report"; exit 1; }
    grep -q "Failed to write diagnostic report $tmp/no/such/folder/r.txt: No such file or directory" "$log" \
      || { echo "FAIL: no warning naming the unwritable report"; exit 1; }
    printf 'my notes\n' >"$tmp/notes.txt"
    cp "$tmp/notes.txt" "$tmp/notes.before"
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$bin" -C "$tmp/cfg" -R "$roms" -l EN --no-splash \
      --no-web-server --report "$tmp/notes.txt" -X 25 >"$log" 2>&1; rc=$?
    [ "$rc" -eq 0 ] || { tail -n 25 "$log"; echo "FAIL: exit status $rc with --report FILE"; exit 1; }
    cmp -s "$tmp/notes.txt" "$tmp/notes.before" || { echo "FAIL: --report FILE wrote over FILE"; exit 1; }
    grep -q "Diagnostic report: $tmp/cfg/quorvale-lite-report.txt" "$log" \
      || { tail -n 25 "$log"; echo "FAIL: --report FILE did not write the report to the configuration folder"; exit 1; }
    "$bin" --help | grep -q -- "--report\[=FILE\] " || { echo "FAIL: --help does not show --report[=FILE]"; exit 1; }
    ;;
  noroms)
    need_xvfb
    mkdir -p "$tmp/empty"
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$bin" -C "$tmp/cfg" -R "$tmp/empty" -l EN --no-splash \
      --no-web-server -X 5 >"$log" 2>&1; rc=$?
    tail -n 25 "$log"
    [ "$rc" -ne 0 ] || { echo "FAIL: exit status 0 without ROMs"; exit 1; }
    grep -q "Error: ROM not found: $tmp/empty/OS_6128_EN.rom" "$log" \
      || { echo "FAIL: the error does not name the missing file"; exit 1; }
    grep -q "ROM folder searched: $tmp/empty" "$log" || { echo "FAIL: the error does not name the folder"; exit 1; }
    ;;
  inner-zoom)
    "$bin" -C "$tmp/cfg" -R "$roms" -l EN --zoom 4 --no-splash --no-web-server -X 6000 >"$log" 2>&1 &
    prog=$!
    find_cpc_window
    geometry=$(xwininfo -id "$wid")
    stop_program
    x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$geometry")
    y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$geometry")
    w=$(sed -n 's/^ *Width: *//p' <<<"$geometry")
    h=$(sed -n 's/^ *Height: *//p' <<<"$geometry")
    echo "window: ${w}x${h} at $x,$y"
    [ "$w" -eq 768 ] && [ "$h" -eq 542 ] || { echo "FAIL: --zoom 4 on 1280x1024 is not the window of zoom 1"; exit 1; }
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1280 ] && [ $((y + h)) -le 1024 ] \
      || { echo "FAIL: the window is not inside the screen"; exit 1; }
    grep -q -- "--zoom 4 (3072x2168) does not fit the screen (1280x1024): zoom 1 (768x542) used" "$log" \
      || { tail -n 20 "$log"; echo "FAIL: the zoom that did not fit is not said"; exit 1; }
    ;;
  zoom)
    need_xvfb; need_roms
    command -v xdotool >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1 \
      || { echo "SKIP: xdotool or xwininfo is not installed"; exit 77; }
    xvfb_inner inner-zoom "$bin" "$roms" || exit 1
    ;;
  badvalues)
    need_xvfb; need_roms
    said=(
      "--lang 'english' unknown (FR EN SP DA): EN kept"
      "--lang-ui 'french' unknown (en fr es de): de used"
      "--keyboard 'xx' unknown (fr uk us): fr kept"
      "--keymap '/nonexistent' cannot be read (No such file or directory): keymap.cfg of the configuration folder used"
    )
    mkdir -p "$tmp/cfg" && printf 'lang=EN\n' >"$tmp/cfg/quorvale-lite.conf"
    LANG=de_DE.UTF-8 LANGUAGE= xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$bin" -C "$tmp/cfg" -R "$roms" --no-splash \
      --no-web-server -X 25 --save-log "$tmp/q.log" -l english --lang-ui french -k xx --keymap /nonexistent \
      >"$log" 2>&1; rc=$?
    [ "$rc" -eq 0 ] || { tail -n 25 "$log"; echo "FAIL: exit status $rc with bad option values"; exit 1; }
    for m in "${said[@]}"; do
      grep -qF -- "$m" "$log" || { tail -n 25 "$log"; echo "FAIL: not on the terminal: $m"; exit 1; }
      grep -qF -- "$m" "$tmp/q.log" || { echo "FAIL: not in the log file: $m"; exit 1; }
    done
    grep -q "UI: de" "$log" || { echo "FAIL: the interface language is not the environment's"; exit 1; }
    m="--save-log '/nonexistent/dir/q.log' cannot be opened (No such file or directory): no log file written"
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$bin" -C "$tmp/cfg" -R "$roms" --no-splash --no-web-server -X 25 \
      --save-log /nonexistent/dir/q.log >"$log" 2>&1; rc=$?
    [ "$rc" -eq 0 ] || { tail -n 25 "$log"; echo "FAIL: exit status $rc with an unwritable log file"; exit 1; }
    grep -qF -- "$m" "$log" || { tail -n 25 "$log"; echo "FAIL: not on the terminal: $m"; exit 1; }
    ;;
  novideo)
    SDL_VIDEODRIVER=no-such-driver "$bin" -C "$tmp/cfg" --no-splash --no-web-server -X 5 >"$log" 2>&1; rc=$?
    tail -n 5 "$log"
    [ "$rc" -eq 1 ] || { echo "FAIL: exit status $rc, 1 expected"; exit 1; }
    grep -q "Fatal error while initializing SDL" "$log" || { echo "FAIL: the video failure is not reported"; exit 1; }
    # A display that does not answer: SDL falls back to a driver without a window, and the
    # program does not run unseen.
    env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:4711 "$bin" -C "$tmp/cfg" --no-splash --no-web-server -X 5 \
      >"$log" 2>&1; rc=$?
    tail -n 3 "$log"
    [ "$rc" -eq 1 ] || { echo "FAIL: no display: exit status $rc, 1 expected"; exit 1; }
    grep -q "Fatal error while initializing SDL: no display could be opened (DISPLAY=:4711)" "$log" \
      || { echo "FAIL: the missing display is not reported"; exit 1; }
    ;;
  screenshot)
    need_xvfb
    if ! command -v import >/dev/null 2>&1; then echo "SKIP: import (ImageMagick) is not installed"; exit 77; fi
    if [ ! -f "$roms/OS_6128_EN.rom" ]; then echo "SKIP: no ROM set in $roms"; exit 77; fi
    # CRTC type 2. A stop signal ends the program once the screen is seen; its exit status is
    # that of a normal shutdown.
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" bash -c '
      bin=$1 tmp=$2 roms=$3 checker=$4
      "$bin" -C "$tmp/cfg" -R "$roms" -l EN -c 2 --no-splash --no-web-server -X 6000 >"$tmp/log.txt" 2>&1 &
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
