#!/usr/bin/env bash
# Files that cannot be read, as a user meets them under Xvfb (dummy audio); the program runs as
# uid 65534 when the test runs as root, so that a file of mode 000 is unreadable to it:
# files_run.sh MODE BINARY ROM_DIR [TOOL]
#   cmdline  a missing file, one of mode 000, an empty file, a folder, a FIFO, a link loop, a link
#            to /dev/zero and 2 GB sparse files (BASIC text and disc) on the command line: each
#            start opens its window (a FIFO does not block it), the title and the log name the
#            file and why, and the program's memory stays under 1 GiB; then a FIFO as --script,
#            --autotype-file, --keymap and configuration file, and a folder as --script: the
#            window opens, each is refused in the log with why (the script in the title), and
#            the FIFO configuration is still there, not written over, after the exit; a script
#            with a syntax error says "FILE:LINE: syntax error" in the title
#   drops    the same files dropped (TOOL = xdnd_drop) on the window while a BASIC program runs:
#            the title and the log say each, and the program goes on (its counter in RAM moves,
#            read through the debug server, and its text is still listed)
# Exit status 77 = skipped (no Xvfb, xprop, xdotool, no ROM set, no drop tool).
set -u
mode=$1 bin=$2 roms=${3:-} tool=${4:-}
tmp=$(mktemp -d /tmp/qv_files_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
chmod 0755 "$tmp"
export SDL_AUDIODRIVER=dummy XDG_DATA_HOME=$tmp/data
log=$tmp/log.txt
port=$((20000 + RANDOM % 20000))

. "$(dirname "$0")/../../helpers/program_window.sh"

# As another user when root: a file of mode 000 is then unreadable, as to any user.
as_user=()
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
fi
own() { [ ${#as_user[@]} -eq 0 ] || chown -R 65534:65534 "$@"; }

start_program() {
  mkdir -p "$tmp/cfg" "$tmp/data"
  own "$tmp/cfg" "$tmp/data"
  env -u XAUTHORITY "${as_user[@]}" "$bin" -R "$roms" -l EN -k uk --size 768x542 --no-splash -X 20000 "$@" \
    >"$log" 2>&1 &
  prog=$!
  wait_window 120 || fail "no window: $*"
}

# Each unreadable file with why ("FILE|REASON").
make_files() {
  : >"$tmp/empty.dsk"
  mkdir "$tmp/folder.dsk"
  mkfifo "$tmp/fifo.dsk"
  ln -s loop.dsk "$tmp/loop.dsk"
  ln -s /dev/zero "$tmp/zero.bas"
  printf '10 PRINT "SECRET"\r\n' >"$tmp/noperm.bas"
  chmod 000 "$tmp/noperm.bas"
  truncate -s 2000000000 "$tmp/big.bas"
  truncate -s 2000000000 "$tmp/huge.dsk"
  unreadable=(
    "missing.dsk|No such file or directory"
    "noperm.bas|Permission denied"
    "empty.dsk|is empty"
    "folder.dsk|is a folder"
    "fifo.dsk|is not a regular file"
    "loop.dsk|Too many levels of symbolic links"
    "zero.bas|is not a regular file"
    "big.bas|too large (more than 512 KiB)"
    "huge.dsk|too large (more than 1 GiB)"
  )
}

# The program's highest resident memory in KiB.
peak_kib() { sed -n 's/^VmHWM:[^0-9]*\([0-9]*\).*/\1/p' "/proc/$prog/status"; }

# METHOD PATH: the body of the debug server's answer.
http() {
  exec 3<>"/dev/tcp/127.0.0.1/$port" || return 1
  printf '%s %s HTTP/1.0\r\nHost: 127.0.0.1:%s\r\n\r\n' "$1" "$2" "$port" >&3
  tr -d '\r' <&3 | sed '1,/^$/d'
  exec 3<&-
}

case "$mode" in
  inner-cmdline)
    make_files
    for c in "${unreadable[@]}"; do
      IFS='|' read -r file why <<<"$c"
      start_program -C "$tmp/cfg" --no-web-server "$tmp/$file"
      wait_title "Cannot open: $file: $why" 60 || fail "$file: no title \"Cannot open: $file: $why\""
      peak=$(peak_kib)
      stop_program
      grep -qF -- "Cannot open: $tmp/$file: $why" "$log" || fail "$file: the log lacks \"Cannot open: $tmp/$file: $why\""
      echo "$file: peak memory ${peak} KiB"
      [ "${peak:-0}" -lt 1048576 ] || fail "$file: the program took ${peak} KiB"
    done
    # Settings files: FIFOs and a folder never block the start, and each is said.
    mkfifo "$tmp/script.csl" "$tmp/type.txt" "$tmp/keys.cfg"
    mkdir -p "$tmp/fifocfg"
    mkfifo "$tmp/fifocfg/quorvale-lite.conf"
    own "$tmp/fifocfg"
    start_program -C "$tmp/fifocfg" --no-web-server --script "$tmp/script.csl" --autotype-file "$tmp/type.txt" \
      --keymap "$tmp/keys.cfg" --save-log "$tmp/fifocfg/run.log"
    wait_title "Cannot open: script.csl: is not a regular file" 60 || fail "no title for the FIFO script"
    stop_program
    # The configuration is read before the command line opens the log file: its line is kept.
    grep -qF -- "Config: $tmp/fifocfg/quorvale-lite.conf cannot be read (is not a regular file)" "$tmp/fifocfg/run.log" ||
      fail "--save-log lacks the unreadable configuration"
    for line in "Cannot open: $tmp/script.csl: is not a regular file" \
                "Cannot open: $tmp/type.txt: is not a regular file" \
                "--keymap '$tmp/keys.cfg' cannot be read (is not a regular file)" \
                "Config: $tmp/fifocfg/quorvale-lite.conf cannot be read (is not a regular file)"; do
      grep -qF -- "$line" "$log" || fail "the log lacks: $line"
    done
    [ -p "$tmp/fifocfg/quorvale-lite.conf" ] || fail "the FIFO configuration was written over"
    start_program -C "$tmp/cfg" --no-web-server --script "$tmp/folder.dsk"
    wait_title "Cannot open: folder.dsk: is a folder" 60 || fail "no title for the folder script"
    stop_program
    grep -q "CSL: loaded" "$log" && fail "a folder was loaded as a script"
    # A script with a syntax error says its place in the title too.
    printf 'print(1)\nx = = 1\n' >"$tmp/bad.lua"
    start_program -C "$tmp/cfg" --no-web-server --script "$tmp/bad.lua"
    wait_title "bad.lua:2: syntax error" 60 || fail "no title for the syntax error"
    stop_program
    ;;
  inner-drops)
    make_files
    printf '10 POKE &8000,(PEEK(&8000)+1) AND 255:GOTO 10\r\n' >"$tmp/count.bas"
    start_program -C "$tmp/cfg" --web-port "$port" "$tmp/count.bas"
    wait_title "CPC 6128 | CRTC 1" 90 || fail "no base title"
    # The counter runs once the program is in BASIC's memory and RUN typed (the program's title
    # comes back then).
    for i in $(seq 240); do
      grep -q "BASIC inject:" "$log" && break
      sleep 0.5
    done
    for i in $(seq 120); do
      a=$(http GET "/api/ram?addr=32768&len=1")
      sleep 0.5
      b=$(http GET "/api/ram?addr=32768&len=1")
      [ -n "$a" ] && [ "$a" != "$b" ] && break
    done
    sleep 1
    for c in "${unreadable[@]}"; do
      IFS='|' read -r file why <<<"$c"
      "$tool" "$wid" "$tmp/$file" || fail "$file: the drop did not go through"
      wait_title "Cannot open: $file: $why" 30 || fail "$file dropped: no title"
      grep -qF -- "Cannot open: $tmp/$file: $why" "$log" || fail "$file dropped: the log lacks why"
    done
    a=$(http GET "/api/ram?addr=32768&len=1")
    sleep 1
    b=$(http GET "/api/ram?addr=32768&len=1")
    echo "counter: $a then $b"
    [ -n "$a" ] && [ "$a" != "$b" ] || fail "the running program stopped"
    http GET /api/basic_export | grep -q 'POKE &8000' || fail "the BASIC program is gone"
    peak=$(peak_kib)
    echo "peak memory ${peak} KiB"
    [ "${peak:-0}" -lt 1048576 ] || fail "the program took ${peak} KiB"
    stop_program
    ;;
  cmdline | drops)
    need xvfb-run xprop xdotool
    [ -f "$roms/OS_6128_EN.rom" ] || { echo "SKIP: no ROM set in $roms"; exit 77; }
    if [ "$mode" = drops ]; then [ -x "$tool" ] || { echo "SKIP: no drop tool"; exit 77; }; fi
    # Without access control: the program may run as another user than the test.
    xvfb-run -a -s "-ac -noreset -screen 0 1280x1024x24" "$0" "inner-$mode" "$bin" "$roms" "$tool" || exit 1
    ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
echo PASS
