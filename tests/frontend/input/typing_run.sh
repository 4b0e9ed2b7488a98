#!/usr/bin/env bash
# Keys typed into quorvale-lite's window with xdotool, under Xvfb (dummy audio), read back as the
# BASIC program the debug server lists (GET /api/basic_export): typing_run.sh MODE BINARY ROM_DIR
#   ahead    twenty lines typed at 40 ms a key, faster than the machine takes keys (about 60 ms
#            a key), then six lines typed while a program of ours keeps interrupts off for ten
#            seconds: every line listed exactly as typed, in order
#   capsalt  Caps Lock between letters at 12 ms a key (Caps_Lock a Caps_Lock b ...) gives AbCd;
#            with Caps Lock on, Shift+e gives the machine's own capital; text posted to
#            /api/keytype while the host's left Alt (COPY) is held arrives whole
#   rolled   keys rolled as a typist rolls them, each stroke 30 ms after the one before (the
#            next key down before the last is up): pairs with nothing queued give
#            "10 REM x=1 The (3 ~z Ab ab qz st" (Shift down while z waits behind q's tap);
#            then lines of every printable character typed so, ahead of the machine, are
#            listed exactly
#   held     two strokes of o whose key-up and next key-down the X server stamps together give
#            "oo"; then a program of ours that reads the keyboard matrix itself every frame:
#            a player's keys (o, Shift, Alt as COPY, the cursors, the space bar) held together
#            are held on the CPC as long as on the host, by character and by place (where the
#            key left of 1 is ESC); the host's Shift held stays SHIFT through Shift+= (+, which
#            the machine gives with SHIFT too); a tap on A, whose line the program does not
#            read, holds the key behind it two frames, not ten; o let go while the machine is
#            paused, by the debug server or the Pause key, is up after the resume
#   french   on a French host and machine: @ rolled into \, \ into ? and . arrive; by place
#            the dead circumflex, the $ key and the key left of 1 press the CPC keys at their places
#   posted   with every processor busy: host keys typed while posted text is typed go before
#            text posted after them; text posted behind ASCII SAVEs arrives whole and every
#            SAVE is on the disc
#   bursts   (typing_run.sh bursts BINARY ROM_DIR X_KEY_STROKES X_CLOSE_REQUEST) the X server
#            stopped 0.3 s and run 0.2 s in turn while three lines are rolled at 40 ms a stroke
#            (its queued key events then come in bursts, stamped together): every line listed
#            exactly; then a flood of 100,000 key events: the debug server answers within a
#            minute of its end (it answered nothing for minutes), and so does a close
# Exit status 77 = skipped (no Xvfb, xdotool or xprop, or no ROM set).
set -u
mode=$1 bin=$2 roms=${3:-} keys_tool=${4:-} closer=${5:-}
tmp=$(mktemp -d /tmp/qv_typing_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export SDL_AUDIODRIVER=dummy
log=$tmp/log.txt
port=$((20000 + RANDOM % 20000))

. "$(dirname "$0")/../../helpers/program_window.sh"

lang=EN layout=uk
start_program() {
  "$bin" -C "$tmp/cfg" -R "$roms" -l "$lang" -k "$layout" --size 768x542 --no-splash --web-port "$port" -X 30000 "$@" \
    >"$log" 2>&1 &
  prog=$!
  # Up to two minutes: a sanitizer build on a busy machine starts slowly.
  wait_window 120 || fail "no window"
}

# METHOD PATH [BODY]: the body of the debug server's answer.
http() { http_answer "$@" | sed '1,/^$/d'; }

listing() { http GET /api/basic_export; }

# Types the lines of file $1 at 40 ms a key, each ended by Return (xdotool types a line feed as
# a key that is no Return).
type_lines() {
  local line
  while IFS= read -r line; do
    xdotool type --delay 40 "$line"
    xdotool key --delay 40 Return
  done <"$1"
}

# Waits up to $2 seconds for the listing to hold the line $1.
wait_listed() {
  local end=$((SECONDS + $2))
  while [ "$SECONDS" -le "$end" ]; do
    listing >"$tmp/listing.txt" 2>/dev/null
    grep -qxF -- "$1" "$tmp/listing.txt" && return 0
    sleep 1
  done
  return 1
}

# The listing is exactly the file $1.
check_listing() {
  listing | tr -d '\r' >"$tmp/listing.txt"
  diff "$1" "$tmp/listing.txt" >"$tmp/diff.txt" || { cat "$tmp/diff.txt"; fail "$2"; }
}

# Starts the program and waits for BASIC to take keys: a line posted to /api/keytype (typed text
# waits for BASIC) is listed; NEW clears it. The window then has the focus.
start_at_basic() {
  start_program
  local i
  for i in $(seq 60); do
    http POST /api/keytype '{"text":"1 REM ready\n"}' >/dev/null 2>&1 && break
    sleep 1
  done
  wait_listed "1 REM ready" 120 || fail "BASIC took no typed line"
  http POST /api/keytype '{"text":"NEW\n"}' >/dev/null
  local end=$((SECONDS + 30))
  while [ "$SECONDS" -le "$end" ] && [ -n "$(listing)" ]; do sleep 0.5; done
  [ -z "$(listing)" ] || fail "NEW did not clear the program"
  xdotool windowfocus --sync "$wid"
  sleep 0.5
}

# xdotool's key for the character $1 on the US keyboard, then "shift" when Shift goes with it.
us_key() {
  case "$1" in
    [a-z0-9]) echo "$1" ;;
    [A-Z]) echo "$(printf '%s' "$1" | tr A-Z a-z) shift" ;;
    ' ') echo space ;;
    '!') echo "1 shift" ;; '@') echo "2 shift" ;; '#') echo "3 shift" ;; '$') echo "4 shift" ;;
    '%') echo "5 shift" ;; '^') echo "6 shift" ;; '&') echo "7 shift" ;; '*') echo "8 shift" ;;
    '(') echo "9 shift" ;; ')') echo "0 shift" ;; '-') echo minus ;; '_') echo "minus shift" ;;
    '=') echo equal ;; '+') echo "equal shift" ;; '[') echo bracketleft ;; '{') echo "bracketleft shift" ;;
    ']') echo bracketright ;; '}') echo "bracketright shift" ;; '\') echo backslash ;;
    '|') echo "backslash shift" ;; ';') echo semicolon ;; ':') echo "semicolon shift" ;;
    "'") echo apostrophe ;; '"') echo "apostrophe shift" ;; ',') echo comma ;; '<') echo "comma shift" ;;
    '.') echo period ;; '>') echo "period shift" ;; '/') echo slash ;; '?') echo "slash shift" ;;
    '`') echo grave ;; '~') echo "grave shift" ;;
  esac
}

# Strokes such as "+x -x +equal +1 -equal -1" (+ down, - up; shift is the left Shift), 30 ms
# apart, in one xdotool run.
roll() {
  local args=() s k
  for s in "$@"; do
    k=${s#?}
    [ "$k" = shift ] && k=Shift_L
    if [ "${s:0:1}" = + ]; then args+=(keydown "$k"); else args+=(keyup "$k"); fi
    args+=(sleep 0.03)
  done
  xdotool "${args[@]}"
}

# The strokes of a touch typist typing the line $1 and Return: each key goes down before the
# one before it comes up, Shift before a key that needs it; a key typed again goes up first.
# They go through $roller: roll, or roll_unwaited.
roller=roll
rolled_line() {
  local line=$1 strokes=() held= shift=0 i c k s
  for ((i = 0; i <= ${#line}; i++)); do
    if [ "$i" -lt "${#line}" ]; then
      c=${line:i:1}
      read -r k s <<<"$(us_key "$c")"
    else
      k=Return s=
    fi
    if [ -n "$s" ] && [ "$shift" = 0 ]; then strokes+=(+shift); shift=1; fi
    if [ -z "$s" ] && [ "$shift" = 1 ]; then strokes+=(-shift); shift=0; fi
    if [ "$held" = "$k" ]; then strokes+=("-$held"); held=; fi
    strokes+=("+$k")
    [ -n "$held" ] && strokes+=("-$held")
    held=$k
  done
  strokes+=("-$held")
  "$roller" "${strokes[@]}"
}

# The strokes of rolled_line sent with x_key_strokes, 40 ms apart: none of them waits for the
# X server, so while it is stopped they queue on its connection.
roll_unwaited() {
  local args=() s k
  for s in "$@"; do
    k=${s#?}
    [ "$k" = shift ] && k=Shift_L
    args+=("${s:0:1}$k")
  done
  "$keys_tool" 40 "${args[@]}" || fail "x_key_strokes"
}

# The X server stopped 0.3 s and run 0.2 s in turn (the lock file of its display names it), until
# end_stalls; the stopping loop and the server's stop end with the test.
stall_pid=
start_stalls() {
  local d=${DISPLAY#:}
  xpid=$(tr -dc 0-9 <"/tmp/.X${d%%.*}-lock")
  [ -n "$xpid" ] || fail "no X server pid in /tmp/.X${d%%.*}-lock"
  (
    trap 'kill -CONT "$xpid"; exit 0' TERM
    while :; do
      kill -STOP "$xpid"; sleep 0.3
      kill -CONT "$xpid"; sleep 0.2
    done
  ) &
  stall_pid=$!
}
end_stalls() {
  [ -n "$stall_pid" ] || return 0
  kill "$stall_pid" 2>/dev/null
  wait "$stall_pid" 2>/dev/null
  kill -CONT "$xpid" 2>/dev/null
  stall_pid=
}

# The byte at address $1 (decimal), two hexadecimal digits; $2 bytes from $1.
ram_byte() { http GET "/api/ram?addr=$1&len=1" | sed -n 's/.*"hex":"\([0-9A-Fa-f]*\)".*/\1/p'; }
ram_bytes() { http GET "/api/ram?addr=$1&len=$2" | sed -n 's/.*"hex":"\([0-9A-Fa-f]*\)".*/\1/p'; }

# A program of ours at &4000 that reads the keyboard matrix itself, interrupts off, once a frame
# (at the VSYNC): line n's byte at &9100+n, the frame count at &910A, and at &9110+n the count
# of the first frame line n had a key down (left alone once set). The byte at &4045 is the line
# it does not read (&48: line 8; &FF: it reads every line).
MATRIX=F306F5ED781F38FBED781F30FB010EF4ED4901C0F6ED490100F6ED490192F7ED4926911E4006F6ED5906F4ED50
MATRIX=${MATRIX}7BE60F6F727A3C280C7DF6106F7EB720043A0A91771C7BFEFF20011C7BFE4A20D70182F7ED490100F6ED49
MATRIX=${MATRIX}210A913418A3
start_matrix_reader() {
  http POST /api/ram "{\"addr\":37120,\"data\":\"$(printf '00%.0s' $(seq 32))\"}" >/dev/null
  http POST /api/ram "{\"addr\":16384,\"data\":\"$MATRIX\"}" >/dev/null
  http POST /api/exec '{"addr":16384}' >/dev/null
  local a b
  a=$(ram_byte 37130); sleep 0.5; b=$(ram_byte 37130)
  [ -n "$a" ] && [ "$a" != "$b" ] || fail "the program reading the matrix does not run"
}

# The keys the program read down last frame, as line.bit (SHIFT is 2.5), in order.
held_keys() {
  local hex out= l b v
  hex=$(ram_bytes 37120 10)
  for l in $(seq 0 9); do
    v=$((16#${hex:$((2 * l)):2}))
    for b in $(seq 0 7); do
      if [ $((v & (1 << b))) -eq 0 ]; then out="$out${out:+ }$l.$b"; fi
    done
  done
  printf '%s' "$out"
}

# Steps "+key|keys held" ...: each key event, then the keys the program reads, once they are
# those (within ten seconds: a loaded machine runs slowly) and still half a second later.
held_steps() {
  local step ev keys k got end
  for step in "$@"; do
    ev=${step%%|*} keys=${step#*|} k=${ev#?}
    case "$k" in shift) k=Shift_L ;; alt) k=Alt_L ;; right) k=Right ;; left) k=Left ;; up) k=Up ;; esac
    if [ "${ev:0:1}" = + ]; then xdotool keydown "$k"; else xdotool keyup "$k"; fi
    end=$((SECONDS + 10))
    while got=$(held_keys); [ "$got" != "$keys" ] && [ "$SECONDS" -le "$end" ]; do sleep 0.1; done
    sleep 0.5
    got=$(held_keys)
    [ "$got" = "$keys" ] || fail "$1 ...: after $ev the CPC holds '$got', not '$keys'"
  done
  echo "held as the host holds them: $*"
}

# o held, the machine paused by $1 (the debug server or the Pause key), o let go while paused,
# the machine resumed: o is up once it runs (within ten seconds) and half a second later.
paused_let_go() {
  local got end
  pause() { if [ "$1" = server ]; then http POST /api/config "{\"paused\":$2}" >/dev/null; else xdotool key Pause; fi; }
  xdotool keydown o
  end=$((SECONDS + 10))
  while [ "$(held_keys)" != 4.2 ] && [ "$SECONDS" -le "$end" ]; do sleep 0.1; done
  pause "$1" true
  sleep 0.3
  xdotool keyup o
  sleep 0.3
  pause "$1" false
  end=$((SECONDS + 10))
  while got=$(held_keys); [ -n "$got" ] && [ "$SECONDS" -le "$end" ]; do sleep 0.1; done
  sleep 0.5
  got=$(held_keys)
  [ -z "$got" ] || fail "o let go while paused by the $1: the CPC holds '$got' after the resume"
  echo "o let go while paused by the $1 is up after the resume"
}

# Frames from the first frame x was down to the first frame o was down, keys $1 between them.
frames_x_to_o() {
  http POST /api/ram "{\"addr\":37130,\"data\":\"01$(printf '00%.0s' $(seq 21))\"}" >/dev/null
  # shellcheck disable=SC2086
  xdotool keydown x keyup x $1 keydown o keyup o
  sleep 1
  local hex x o
  hex=$(ram_bytes 37136 10)
  x=$((16#${hex:14:2})) o=$((16#${hex:8:2}))
  [ "$x" -gt 0 ] && [ "$o" -gt 0 ] || fail "x or o never read (slots $hex)"
  echo $(((o - x + 256) % 256))
}

# Busy loops on every processor, ended by their ids when the test ends.
busy=()
end_busy() { local p; for p in "${busy[@]}"; do kill "$p" 2>/dev/null; done; busy=(); }
start_busy() {
  local i
  for i in $(seq "$(nproc)"); do
    yes >/dev/null &
    busy+=($!)
  done
}

# The debug server's disc in drive A, saved as a DSK file to $1.
save_disc() { http POST /api/disk '{"action":"save","drive":0}' >"$1"; }

case "$mode" in
  inner-ahead)
    start_at_basic
    : >"$tmp/twenty.txt"
    for n in $(seq 100 10 290); do echo "$n PRINT \"Line $n of the listing\"" >>"$tmp/twenty.txt"; done
    type_lines "$tmp/twenty.txt"
    echo "twenty lines typed at $SECONDS s"
    wait_listed '290 PRINT "Line 290 of the listing"' 120 || { cat "$tmp/listing.txt"; tail -n 5 "$log"; fail "line 290 never listed"; }
    check_listing "$tmp/twenty.txt" "the twenty lines are not listed as typed"
    echo "twenty lines listed at $SECONDS s"
    # At &8000: di, a byte 1 at &8020, about ten seconds of loop, a byte 2 at &8020, ei, ret.
    #   di; ld a,1; ld (&8020),a; ld d,22; outer: ld bc,0; inner: dec bc; ld a,b; or c;
    #   jr nz,inner; dec d; jr nz,outer; ld a,2; ld (&8020),a; ei; ret
    code=F33E0132208016160100000B78B120FB1520F53E02322080FBC9
    http POST /api/ram "{\"addr\":32768,\"data\":\"${code}\"}" >/dev/null
    http POST /api/ram '{"addr":32800,"data":"00"}' >/dev/null
    xdotool type --delay 40 'call &8000'
    xdotool key Return
    end=$((SECONDS + 30))
    while [ "$SECONDS" -le "$end" ] && [ "$(ram_byte 32800)" != "01" ]; do sleep 0.2; done
    [ "$(ram_byte 32800)" = "01" ] || fail "the program with interrupts off did not start"
    : >"$tmp/six.txt"
    for n in $(seq 300 10 350); do echo "$n PRINT \"LINE $n IN CAPS\"" >>"$tmp/six.txt"; done
    type_lines "$tmp/six.txt"
    [ "$(ram_byte 32800)" = "01" ] || fail "the six lines were not all typed while interrupts were off"
    echo "six lines typed while interrupts were off, at $SECONDS s"
    cat "$tmp/twenty.txt" "$tmp/six.txt" >"$tmp/all.txt"
    wait_listed '350 PRINT "LINE 350 IN CAPS"' 120 || { cat "$tmp/listing.txt"; fail "line 350 never listed"; }
    check_listing "$tmp/all.txt" "the lines typed while interrupts were off are not listed as typed"
    [ "$(ram_byte 32800)" = "02" ] || fail "the program did not end"
    echo "all 26 lines listed at $SECONDS s"
    stop_program
    ;;
  inner-capsalt)
    start_at_basic
    xdotool type --delay 40 '10 REM '
    xdotool key --delay 12 Caps_Lock a Caps_Lock b Caps_Lock c Caps_Lock d
    # Caps Lock on: the host gives e for Shift+e, the machine its capital.
    xdotool key --delay 12 Caps_Lock shift+e Caps_Lock Return
    wait_listed "10 REM AbCdE" 60 || { cat "$tmp/listing.txt"; fail "10 REM AbCdE not listed"; }
    printf '10 REM AbCdE\n' >"$tmp/want.txt"
    check_listing "$tmp/want.txt" "the letters around Caps Lock did not keep their case"
    # The host's left Alt is COPY, with which the machine takes no character.
    xdotool keydown Alt_L
    sleep 0.5
    http POST /api/keytype '{"text":"20 PRINT \"typed with COPY held\"\n"}' >/dev/null
    wait_listed '20 PRINT "typed with COPY held"' 60; rc=$?
    xdotool keyup Alt_L
    [ "$rc" -eq 0 ] || { cat "$tmp/listing.txt"; fail "the text posted while Alt was held did not arrive"; }
    sleep 1
    printf '10 REM AbCdE\n20 PRINT "typed with COPY held"\n' >"$tmp/want.txt"
    check_listing "$tmp/want.txt" "the listing changed after Alt was let go"
    stop_program
    ;;
  inner-rolled)
    start_at_basic
    xdotool type --delay 40 '10 REM '
    for pair in "+x -x +equal +1 -equal -1" "+shift +t -shift +h -t +e -h -e" "+shift +9 -shift +3 -9 -3" \
      "+shift +grave -shift +z -grave -z" "+shift +a -shift +b -a -b" "+a +b -a -b" "+q -q +z +shift -z -shift" \
      "+s +t -s -t"; do
      sleep 0.5
      # shellcheck disable=SC2086
      roll $pair
      sleep 0.5
      [ "$pair" = "+s +t -s -t" ] || xdotool key space
    done
    xdotool key Return
    wait_listed "10 REM x=1 The (3 ~z Ab ab qz st" 60 || { cat "$tmp/listing.txt"; fail "the rolled pairs are not listed as typed"; }
    printf '10 REM x=1 The (3 ~z Ab ab qz st\n' >"$tmp/want.txt"
    : >"$tmp/lines.txt"
    printable=$(printf '%s' ' !"#$%&'"'"'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\]^_`abcdefghijklmnopqrstuvwxyz{|}~')
    for n in 1 2 3 4; do
      line="$((n * 10 + 10)) REM ${printable:$(((n - 1) * 24)):24}"
      printf '%s\n' "$line" >>"$tmp/lines.txt"
      rolled_line "$line"
    done
    echo "four lines rolled at $SECONDS s"
    cat "$tmp/lines.txt" >>"$tmp/want.txt"
    wait_listed "$(tail -n 1 "$tmp/lines.txt")" 120 || { cat "$tmp/listing.txt"; fail "the last rolled line never listed"; }
    check_listing "$tmp/want.txt" "the rolled lines are not listed as typed"
    stop_program
    ;;
  inner-held)
    start_at_basic
    # Two strokes of o: the first key-up sent together with the next key-down (one X server
    # time for both: SDL drops the key-up and gives the key-down as a repeat), 120 and 80 ms
    # after the first key-down.
    xdotool type --delay 40 '10 REM '
    xdotool keydown o sleep 0.12 keyup --delay 0 o keydown o sleep 0.07 keyup o sleep 0.1 key k
    xdotool key Return
    xdotool type --delay 40 '20 REM '
    xdotool keydown o sleep 0.08 keyup --delay 0 o keydown o sleep 0.07 keyup o sleep 0.1 key k
    xdotool key Return
    wait_listed "20 REM ook" 60 || { cat "$tmp/listing.txt"; fail "20 REM ook not listed"; }
    printf '10 REM ook\n20 REM ook\n' >"$tmp/want.txt"
    check_listing "$tmp/want.txt" "a stroke whose key-up came with the next key-down was lost"
    start_matrix_reader
    for mapping in true false; do
      # By place the matrix shows the keyboard's clash: left and COPY on line 1, up on line 0 in
      # left's column, press cursor right (0.1) too.
      clash=
      if [ "$mapping" = false ]; then
        http POST /api/config '{"mapping_keyboard":false}' >/dev/null
        clash=" 0.1"
      fi
      held_steps "+o|4.2" "+shift|2.5 4.2" "-o|2.5" "-shift|"
      held_steps "+shift|2.5" "+o|2.5 4.2" "-shift|4.2" "-o|"
      held_steps "+right|0.1" "+shift|0.1 2.5" "-right|2.5" "-shift|"
      held_steps "+o|4.2" "+alt|1.1 4.2" "-alt|4.2" "-o|"
      held_steps "+left|1.0" "+up|0.0 1.0" "+space|0.0 1.0 5.7" "+alt|0.0$clash 1.0 1.1 5.7" \
        "-space|0.0$clash 1.0 1.1" "-alt|0.0 1.0" "-left|0.0" "-up|"
    done
    # By place the key left of 1 is the CPC's ESC (line 8 bit 2).
    held_steps "+grave|8.2" "-grave|"
    http POST /api/config '{"mapping_keyboard":true}' >/dev/null
    # Shift+= gives +, SHIFT with the key of ; on the English keyboard: SHIFT stays down.
    held_steps "+shift|2.5" "+equal|2.5 3.4" "-equal|2.5" "-shift|"
    paused_let_go server
    paused_let_go key
    # A tap on A (line 8), which the program does not read, between x and o.
    http POST /api/ram '{"addr":16453,"data":"48"}' >/dev/null
    sleep 0.5
    alone=$(frames_x_to_o "")
    behind=$(frames_x_to_o "keydown a keyup a")
    echo "x to o: $alone frames, $behind with a tap on A between"
    [ "$behind" -le $((alone + 3)) ] || fail "the tap on a key the program does not read held o up $((behind - alone)) frames"
    stop_program
    ;;
  inner-french)
    lang=FR layout=fr
    setxkbmap fr || fail "setxkbmap fr"
    # With the French layout, SDL 2.26's X11 event code hands strlen a string one byte short of
    # its end (the program as it was before this test too): in a sanitizer build that read, in
    # SDL alone, is let pass.
    echo "interceptor_via_lib:libSDL2" >"$tmp/asan.supp"
    export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}suppressions=$tmp/asan.supp"
    start_at_basic
    # AltGr with à gives @, with _ gives \; Shift with , gives ?, with ; gives .: each rolled into
    # the next, the key before let go after the next is down.
    xdotool type --delay 40 '10 REM '
    xdotool keydown ISO_Level3_Shift sleep 0.03 keydown agrave sleep 0.03 keydown underscore sleep 0.03 \
      keyup agrave sleep 0.03 keyup underscore sleep 0.03 keyup ISO_Level3_Shift sleep 0.3
    xdotool keydown ISO_Level3_Shift sleep 0.03 keydown underscore sleep 0.03 keyup ISO_Level3_Shift sleep 0.03 \
      keydown Shift_L sleep 0.03 keydown comma sleep 0.03 keyup underscore sleep 0.03 keyup comma sleep 0.03 \
      keyup Shift_L sleep 0.3
    xdotool keydown ISO_Level3_Shift sleep 0.03 keydown underscore sleep 0.03 keyup ISO_Level3_Shift sleep 0.03 \
      keydown Shift_L sleep 0.03 keydown semicolon sleep 0.03 keyup underscore sleep 0.03 keyup semicolon \
      sleep 0.03 keyup Shift_L sleep 0.3
    xdotool key Return
    wait_listed '10 REM @\\?\.' 60 || { cat "$tmp/listing.txt"; fail "the French pairs are not listed as typed"; }
    start_matrix_reader
    http POST /api/config '{"mapping_keyboard":false}' >/dev/null
    # Right of P: the dead circumflex (the CPC's 3.2) and the $ key (2.1; xdotool reaches it as
    # AltGr with it, AltGr pressing nothing by place); left of 1: ESC (8.2).
    held_steps "+dead_circumflex|3.2" "+currency|2.1 3.2" "-dead_circumflex|2.1" "-currency|" "+twosuperior|8.2" \
      "-twosuperior|"
    stop_program
    ;;
  inner-posted)
    start_at_basic
    http POST /api/disk '{"action":"create","drive":0}' >/dev/null
    start_busy
    trap 'end_busy; rm -rf "$tmp"' EXIT
    echo "$(nproc) processors busy"
    # Host keys typed while posted text is typed, then text posted after them: 75 ends as posted.
    http POST /api/keytype '{"text":"10 REM posted first\n20 REM posted first\n30 REM posted first\n40 REM posted first\n50 REM posted first\n60 REM posted first\n"}' >/dev/null
    sleep 1
    xdotool type --delay 40 '75 rem host keys'
    xdotool key Return
    xdotool type --delay 40 '76 rem host only'
    xdotool key Return
    http POST /api/keytype '{"text":"75 REM posted later\n"}' >/dev/null
    wait_listed "75 REM posted later" 180 || { cat "$tmp/listing.txt"; fail "75 REM posted later never listed"; }
    sleep 2
    { for n in 10 20 30 40 50 60; do echo "$n REM posted first"; done
      echo "75 REM posted later"; echo "76 REM host only"; } >"$tmp/want.txt"
    check_listing "$tmp/want.txt" "the host keys did not go between the text and the text posted after them"
    # Lines, an ASCII SAVE, a line, five more SAVEs, each posted on its own behind the last.
    http POST /api/keytype '{"text":"NEW\n"}' >/dev/null
    for t in '10 REM a' '20 REM b' '30 REM c' '40 REM d' '50 REM e' 'SAVE\"A1\",A' '60 REM ABCDEFGHIJKLMNOP' \
      'SAVE\"A2\",A' 'SAVE\"A3\",A' 'SAVE\"A4\",A' 'SAVE\"A5\",A' 'SAVE\"A6\",A' '70 REM typed after the SAVEs'; do
      http POST /api/keytype "{\"text\":\"$t\\n\"}" >/dev/null
    done
    wait_listed "70 REM typed after the SAVEs" 300 || { cat "$tmp/listing.txt"; fail "the line after the SAVEs never listed"; }
    printf '10 REM a\n20 REM b\n30 REM c\n40 REM d\n50 REM e\n60 REM ABCDEFGHIJKLMNOP\n70 REM typed after the SAVEs\n' >"$tmp/want.txt"
    check_listing "$tmp/want.txt" "lines typed behind the ASCII SAVEs are not listed as typed"
    end_busy
    save_disc "$tmp/disc.dsk"
    # An ASCII save has a blank type: its directory entry is the name padded to eight, then three blanks.
    for n in 1 2 3 4 5 6; do
      grep -aq "A$n         " "$tmp/disc.dsk" ||
        fail "SAVE \"A$n\" is not on the disc (files: $(grep -aoE 'A[0-9] {9}' "$tmp/disc.dsk" | sort -u | tr -d ' ' | tr '\n' ' '))"
    done
    echo "six SAVEs on the disc"
    stop_program
    ;;
  inner-bursts)
    start_at_basic
    trap 'end_stalls; rm -rf "$tmp"' EXIT
    : >"$tmp/want.txt"
    roller=roll_unwaited
    start_stalls
    for n in 10 20 30; do
      line="$n IF a=3^2 ELSE GOTO 10:x=1;:y=2 ' comment TO 10 10"
      printf '%s\n' "$line" >>"$tmp/want.txt"
      rolled_line "$line"
    done
    end_stalls
    echo "three lines rolled through a stalled X server at $SECONDS s"
    wait_listed "$(tail -n 1 "$tmp/want.txt")" 120 || { cat "$tmp/listing.txt"; fail "the last line never listed"; }
    check_listing "$tmp/want.txt" "lines rolled through a stalled X server are not listed as typed"
    start=$SECONDS
    "$keys_tool" flood 100000 || fail "x_key_strokes flood"
    sent=$SECONDS
    echo "100,000 key events sent in $((sent - start)) s"
    end=$((sent + 60))
    until http_answer GET /api/ping 2>/dev/null | head -n 1 | grep -q " 200 "; do
      [ "$SECONDS" -le "$end" ] || fail "the debug server did not answer within 60 s of the flood"
      sleep 0.5
    done
    echo "the debug server answered $((SECONDS - sent)) s after the flood"
    "$closer" "$wid" || fail "x_close_request"
    end=$((SECONDS + 60))
    while kill -0 "$prog" 2>/dev/null; do
      [ "$SECONDS" -le "$end" ] || fail "the program was not gone within 60 s of the close"
      sleep 0.2
    done
    wait "$prog"
    rc=$?
    prog=
    [ "$rc" -eq 0 ] || fail "exit status $rc after the close"
    echo "closed $((SECONDS - sent)) s after the flood"
    ;;
  ahead | capsalt | rolled | held | french | posted | bursts)
    need xvfb-run xdotool xprop
    [ "$mode" = french ] && need setxkbmap
    [ -f "$roms/OS_6128_EN.rom" ] || { echo "SKIP: no ROM set in $roms"; exit 77; }
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$0" "inner-$mode" "$bin" "$roms" "$keys_tool" "$closer" || exit 1
    ;;
  *)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
