#!/usr/bin/env bash
# What quorvale-lite tells the user, as a user sees it under Xvfb (dummy audio):
# messages_run.sh MODE BINARY ROM_DIR [TOOL]
#   titles   window titles with non-ASCII characters read back from _NET_WM_NAME with xprop (and
#            their Latin-1 form from WM_NAME), the program started in the "C" locale: "BASIC
#            injected — running…" after a .bas file, F9's "Turbo mode — F9 to stop" and, in
#            French, "Mode turbo — F9 pour arrêter"
#   media    a CDT whose first block the deck does not play, a cut CDT, a 16-byte junk WAV, two
#            cut cartridges, a text file, a cut snapshot, a cut CRO and a cut DSK on the command
#            line, and the first CDT from a script: the log and the window title say the refusal,
#            or where the tape ends
#   drops    the refused files of "media" (a junk WAV and a cut cartridge among them) dropped on
#            the window one after the other (TOOL = xdnd_drop): the title says each refusal
#   help     F1 draws the hotkeys over the picture (read back with the program's font, TOOL =
#            qv_font_text) until the next key; QUIT and FRAME_STEP say they act while paused
#   markers  with --ssm, a program running ED 00, LD A,0, ED 00, LD A,0, ED 00, ED 00: only the
#            last two markers signal, once
#   texts    --help names the file --dump-keymap writes; the keymap file and the dump's message
#            name the program and the file as they are
# Exit status 77 = skipped (no Xvfb, xprop, xdotool or ImageMagick, or no ROM set).
set -u
mode=$1 bin=$2 roms=${3:-} tool=${4:-}
tmp=$(mktemp -d /tmp/qv_msg_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export SDL_AUDIODRIVER=dummy
log=$tmp/log.txt

. "$(dirname "$0")/../../helpers/program_window.sh"

need_roms() {
  [ -f "$roms/OS_6128_EN.rom" ] || { echo "SKIP: no ROM set in $roms"; exit 77; }
}

# The program in the "C" locale, as a system without any locale set starts it.
start_program() {
  env -u LC_ALL -u LC_CTYPE -u LC_MESSAGES LANG=C "$bin" -C "$tmp/cfg" -R "$roms" -l EN -k uk --size 768x542 \
    --no-splash --no-web-server -X 6000 "$@" >"$log" 2>&1 &
  prog=$!
  wait_window 120 || fail "no window"
}

focus() { xdotool windowfocus --sync "$wid" 2>/dev/null; }

# Binary files from hexadecimal text.
bytes() { printf '%b' "$(echo "$1" | sed 's/\([0-9a-fA-F][0-9a-fA-F]\)/\\x\1/g; s/ //g')"; }
# A standard speed block of $1 bytes (1,000 ms pause, flag &16), for a CDT.
std_block() {
  bytes "10 e8 03 $(printf '%02x %02x' $(($1 & 255)) $(($1 >> 8))) 16"
  head -c $(($1 - 1)) /dev/zero
}
cdt_header() { bytes "5a 58 54 61 70 65 21 1a 01 14"; }

# Files the program refuses, each with the title and the log line it gives ("FILE|TITLE|LOG").
refused_files() {
  printf 'shopping list\n' >"$tmp/notes.txt"
  { printf 'MV - SNA'; head -c 8 /dev/zero; bytes "03"; head -c 90 /dev/zero; bytes "40 00"; head -c 20000 /dev/zero; } \
    | head -c 5000 >"$tmp/cut.sna"
  { bytes "52 49 46 46 00 01 00 00 43 52 4f 20 47 52 52 4f 00 40 00 00"; head -c 100 /dev/zero; } >"$tmp/cut.cro"
  { printf 'MV - CPCEMU Disk-File\r\nDisk-Info\r\n'; head -c 14 /dev/zero; bytes "28 01 00 13"; head -c 200 /dev/zero; } \
    >"$tmp/cut.dsk"
  refusals=(
    "notes.txt|Not a file Quorvale opens: notes.txt|Not a file Quorvale opens: $tmp/notes.txt"
    "cut.sna|Snapshot refused: cut.sna: damaged or cut short|Snapshot refused: $tmp/cut.sna: damaged or cut short"
    "cut.cro|CRO refused: cut.cro: damaged or cut short|CRO refused: $tmp/cut.cro: damaged or cut short"
    "cut.dsk|Disc refused: cut.dsk: damaged or cut short|Disc refused: $tmp/cut.dsk: damaged or cut short"
  )
}

case "$mode" in
  inner-drops)
    refused_files
    bytes "52 49 46 46 08 00 00 00 57 41 56 45 11 22 33 44" >"$tmp/junk.wav"
    { bytes "52 49 46 46 0c 40 00 00 41 4d 53 21 63 62 30 30 00 40 00 00"; head -c 16384 /dev/zero; } \
      | head -c 5000 >"$tmp/cut.cpr"
    refusals+=(
      "junk.wav|Tape refused: junk.wav: not a WAV recording the deck can play|Tape refused: $tmp/junk.wav: not a WAV recording the deck can play"
      "cut.cpr|Cartridge refused (damaged or cut short): cut.cpr|Cartridge refused: $tmp/cut.cpr: damaged or cut short"
    )
    start_program
    wait_title "CPC 6128 | CRTC 1" 60 || fail "no base title"
    for c in "${refusals[@]}"; do
      IFS='|' read -r file want_title want_log <<<"$c"
      "$tool" "$wid" "$tmp/$file" || fail "$file: the drop did not go through"
      wait_title "$want_title" 20 || fail "$file dropped: no title \"$want_title\""
      grep -qF -- "$want_log" "$log" || fail "$file dropped: the log lacks: $want_log"
    done
    stop_program
    ;;
  inner-titles)
    printf '10 PRINT "TITLE"\r\n' >"$tmp/prog.bas"
    start_program "$tmp/prog.bas"
    wait_title "BASIC injected — running…" 90 || fail "the BASIC title was not read back"
    # WM_NAME, for the readers of that one only: Latin-1, the dash and the ellipsis in ASCII.
    wm=$(xprop -id "$wid" WM_NAME)
    echo "$wm"
    case "$wm" in
      'WM_NAME(STRING) = "Quorvale Lite '*' - BASIC injected - running..."') ;;
      *) fail "WM_NAME is not the title in Latin-1" ;;
    esac
    # RUN typed and the message gone (turbo mode entered while RUN is typed ends with it).
    wait_title "CPC 6128 | CRTC 1" 30 || fail "no base title after the BASIC message"
    focus
    xdotool key F9
    wait_title "Turbo mode — F9 to stop" 20 || fail "the turbo title was not read back"
    xdotool key F9
    wait_title "Normal speed" 20 || fail "the normal speed title was not read back"
    stop_program
    start_program --lang-ui fr
    wait_title "CPC 6128 | CRTC 1" 60 || fail "no base title"
    focus
    xdotool key F9
    wait_title "Mode turbo — F9 pour arrêter" 20 || fail "the French turbo title was not read back"
    stop_program
    ;;
  inner-media)
    { cdt_header; bytes "24 02 00"; std_block 20; bytes "25"; } >"$tmp/first.cdt"
    { cdt_header; std_block 20; std_block 20; std_block 300; } >"$tmp/whole.cdt"
    head -c $(($(stat -c %s "$tmp/whole.cdt") - 100)) "$tmp/whole.cdt" >"$tmp/cut.cdt"
    bytes "52 49 46 46 08 00 00 00 57 41 56 45 11 22 33 44" >"$tmp/junk.wav"
    { bytes "52 49 46 46 0c 40 00 00 41 4d 53 21 63 62 30 30 00 40 00 00"; head -c 16384 /dev/zero; } >"$tmp/whole.cpr"
    head -c 5000 "$tmp/whole.cpr" >"$tmp/cut.cpr"
    head -c 16 "$tmp/whole.cpr" >"$tmp/header.cpr"
    check() {  # FILE TITLE LOG [OPTIONS...]: the file on the command line (or the options)
      local file=$1 want_title=$2 want_log=$3
      shift 3
      start_program "$@"
      wait_title "$want_title" 60 || fail "$file: no title \"$want_title\""
      stop_program
      grep -qF -- "$want_log" "$log" || { tail -n 20 "$log"; echo "FAIL: $file: the log lacks: $want_log"; exit 1; }
    }
    check first.cdt "Tape refused: first.cdt: block 1 of 3: block type 0x24 is not played" \
      "Tape refused: $tmp/first.cdt: block 1 of 3: block type 0x24 is not played" "$tmp/first.cdt"
    check cut.cdt "cut.cdt: tape ends at block 3 of 3: block type 0x10 is cut short" \
      "Tape $tmp/cut.cdt: tape ends at block 3 of 3: block type 0x10 is cut short" "$tmp/cut.cdt"
    check junk.wav "Tape refused: junk.wav: not a WAV recording the deck can play" \
      "Tape refused: $tmp/junk.wav: not a WAV recording the deck can play" "$tmp/junk.wav"
    check cut.cpr "Cartridge refused (damaged or cut short): cut.cpr" \
      "Cartridge refused: $tmp/cut.cpr: damaged or cut short" "$tmp/cut.cpr"
    check header.cpr "Cartridge refused (damaged or cut short): header.cpr" \
      "Cartridge refused: $tmp/header.cpr: damaged or cut short" "$tmp/header.cpr"
    refused_files
    for c in "${refusals[@]}"; do
      IFS='|' read -r file want_title want_log <<<"$c"
      check "$file" "$want_title" "$want_log" "$tmp/$file"
    done
    printf "wait_frames 20\ntape_insert '%s'\nwait_frames 5000\n" "$tmp/first.cdt" >"$tmp/tape.csl"
    check "first.cdt from a script" "Tape refused: first.cdt: block 1 of 3: block type 0x24 is not played" \
      "Tape refused: $tmp/first.cdt: block 1 of 3: block type 0x24 is not played" --script "$tmp/tape.csl"
    ;;
  inner-help)
    picture() { import -window root -depth 8 "ppm:$1" 2>/dev/null; }
    start_program
    sleep 8
    focus
    picture "$tmp/before.ppm" || fail "no picture"
    xdotool key F1
    sleep 2
    picture "$tmp/help.ppm" || fail "no picture"
    "$tool" "$tmp/help.ppm" 120 220 255 >"$tmp/help.txt"
    cat "$tmp/help.txt"
    cmp -s "$tmp/before.ppm" "$tmp/help.ppm" && fail "F1 changed nothing in the window"
    for line in '^Escape +QUIT \(while paused\)$' '^Right +FRAME_STEP \(while paused\)$' \
                '^F1 +HELP$' '^F2 +SCREENSHOT$' '^F4 SHIFT +SNAPSHOT_LOAD$' \
                '^F11 CTRL +CYCLE_CRTC$' '^Pause +PAUSE$'; do
      grep -Eq "$line" "$tmp/help.txt" || fail "the help lacks $line"
    done
    [ "$(wc -l <"$tmp/help.txt")" -eq 17 ] || fail "the help does not hold the 17 bindings"
    # The next key takes the help away.
    xdotool key shift
    sleep 2
    picture "$tmp/after.ppm" || fail "no picture"
    "$tool" "$tmp/after.ppm" 120 220 255 >"$tmp/after.txt"
    stop_program
    [ -s "$tmp/after.txt" ] && { cat "$tmp/after.txt"; echo "FAIL: the help stayed after the next key"; exit 1; }
    ;;
  markers)
    need_roms
    # ED 00, LD A,0, ED 00, LD A,0, ED 00, ED 00, RET at &4000, then DONE printed.
    printf '10 MEMORY &3FFF:FOR I=0 TO 12:READ A:POKE &4000+I,A:NEXT:CALL &4000:PRINT "DONE"\r\n' >"$tmp/m.bas"
    printf '20 DATA &ED,0,&3E,0,&ED,0,&3E,0,&ED,0,&ED,0,&C9\r\n' >>"$tmp/m.bas"
    need xvfb-run
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$bin" -C "$tmp/cfg" -R "$roms" -l EN --no-splash --no-web-server \
      --ssm --turbo -X 400 "$tmp/m.bas" >"$log" 2>&1; rc=$?
    [ "$rc" -eq 0 ] || { tail -n 20 "$log"; echo "FAIL: exit status $rc"; exit 1; }
    grep -q "BASIC inject: " "$log" || { tail -n 20 "$log"; echo "FAIL: the program was not injected"; exit 1; }
    n=$(grep -c "SSM: ED 00 ED 00 detected" "$log")
    echo "marker signals: $n"
    [ "$n" -eq 1 ] || { echo "FAIL: $n marker signals, 1 expected"; exit 1; }
    ;;
  texts)
    "$bin" --help >"$log" 2>&1 || { cat "$log"; echo "FAIL: --help"; exit 1; }
    # The help text wraps its lines: read as one.
    help=$(tr -s ' \n' '  ' <"$log")
    case "$help" in
      *"--dump-keymap[=FILE] Export current keymap to file (default: ./keymap-sdl.cfg)"*) ;;
      *) cat "$log"; echo "FAIL: --help does not name ./keymap-sdl.cfg"; exit 1 ;;
    esac
    grep -q "ROMs/keymap" "$log" && { echo "FAIL: --help names ROMs/keymap-sdl.cfg"; exit 1; }
    mkdir -p "$tmp/work"
    (cd "$tmp/work" && "$bin" -C "$tmp/cfg" -k uk --dump-keymap) >"$log" 2>&1 || { cat "$log"; echo "FAIL: dump"; exit 1; }
    grep "keymap: dumped" "$log"
    grep -Eq '^keymap: dumped [0-9]+ CPC entries \(characters=[0-9]+ keycodes=[0-9]+\) and the hotkeys to keymap-sdl\.cfg$' \
      "$log" || { echo "FAIL: the dump's message"; exit 1; }
    grep -q '^# Load with: quorvale-lite --keymap <this_file>$' "$tmp/work/keymap-sdl.cfg" \
      || { head -n 3 "$tmp/work/keymap-sdl.cfg"; echo "FAIL: the keymap file's load line"; exit 1; }
    ;;
  titles | media)
    need xvfb-run xprop xdotool; need_roms
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$0" "inner-$mode" "$bin" "$roms" || exit 1
    ;;
  drops)
    need xvfb-run xprop xdotool; need_roms
    [ -x "$tool" ] || { echo "SKIP: no drop tool"; exit 77; }
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$0" inner-drops "$bin" "$roms" "$tool" || exit 1
    ;;
  help)
    need xvfb-run xdotool import; need_roms
    [ -x "$tool" ] || { echo "SKIP: no font reading tool"; exit 77; }
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$0" inner-help "$bin" "$roms" "$tool" || exit 1
    ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
echo PASS
