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
#            "10 REM x=1 The (3 ~z Ab ab st"; then lines of every printable character typed
#            so, ahead of the machine, are listed exactly
# Exit status 77 = skipped (no Xvfb, xdotool or xprop, or no ROM set).
set -u
mode=$1 bin=$2 roms=${3:-}
tmp=$(mktemp -d /tmp/qv_typing_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export SDL_AUDIODRIVER=dummy
log=$tmp/log.txt
port=$((20000 + RANDOM % 20000))

. "$(dirname "$0")/../../helpers/program_window.sh"

start_program() {
  "$bin" -C "$tmp/cfg" -R "$roms" -l EN -k uk --size 768x542 --no-splash --web-port "$port" -X 30000 "$@" \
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
  roll "${strokes[@]}"
}

# The byte at address $1 (decimal), two hexadecimal digits.
ram_byte() { http GET "/api/ram?addr=$1&len=1" | sed -n 's/.*"hex":"\([0-9A-Fa-f]*\)".*/\1/p'; }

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
      "+shift +grave -shift +z -grave -z" "+shift +a -shift +b -a -b" "+a +b -a -b" "+s +t -s -t"; do
      sleep 0.5
      # shellcheck disable=SC2086
      roll $pair
      sleep 0.5
      [ "$pair" = "+s +t -s -t" ] || xdotool key space
    done
    xdotool key Return
    wait_listed "10 REM x=1 The (3 ~z Ab ab st" 60 || { cat "$tmp/listing.txt"; fail "the rolled pairs are not listed as typed"; }
    printf '10 REM x=1 The (3 ~z Ab ab st\n' >"$tmp/want.txt"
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
  ahead | capsalt | rolled)
    need xvfb-run xdotool xprop
    [ -f "$roms/OS_6128_EN.rom" ] || { echo "SKIP: no ROM set in $roms"; exit 77; }
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$0" "inner-$mode" "$bin" "$roms" || exit 1
    ;;
  *)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
