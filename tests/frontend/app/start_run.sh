#!/usr/bin/env bash
# Starts of quorvale-lite as a user meets them, one after the other with the same configuration
# folder: start_run.sh MODE BINARY TESTDATA_DIR SCREEN_TEXT_TOOL FONT_TEXT_TOOL
#   starts   a table of starts, each checked by what the window shows:
#            a cartridge opened on a 6128, then a start with no machine options -> BASIC prompt;
#            -m 464 without 464 ROMs (exit status 2) leaves the configuration file byte for byte,
#            then a start without options -> prompt; a remembered French 6128 Plus and a ROM
#            folder of the English 6128 set only -> the English 6128 prompt, said in the log and
#            (in French, --lang-ui fr) in the window title, and the file still remembers the
#            Plus; lang=en in the configuration -> the English set, written back as EN; -k uk and
#            -m 6128+ (alone, with -k uk, with English kept) -> the language and model kept; a
#            fresh HOME and --report -> the report in the new configuration folder
#   noroms   a missing ROM: the message and the folder searched drawn in the window in the
#            user's language (--lang-ui fr; read back with the program's font), exit status 2,
#            the program ends by itself
# Exit status 77 = skipped (no Xvfb, ImageMagick, ROM set or test tools).
set -u
mode=$1 bin=$2 data=${3:-} tool=${4:-} wtool=${5:-}
roms=$data/roms
tmp=$(mktemp -d /tmp/qv_start_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export SDL_AUDIODRIVER=dummy
log=$tmp/log.txt

# Text of the CPC screen in the window.
screen_text() {
  import -window root -depth 8 "ppm:$tmp/shot.ppm" 2>/dev/null &&
    "$tool" "$tmp/shot.ppm" "$roms/OS_6128_EN.rom"
}

# Waits up to $1 seconds for the BASIC prompt; the program is stopped either way.
prompt_seen() {
  local end=$((SECONDS + $1)) rc=1
  while [ "$SECONDS" -lt "$end" ]; do
    sleep 1
    kill -0 "$prog" 2>/dev/null || break
    screen_text >"$tmp/screen.txt" 2>/dev/null
    grep -Eq '^ *Ready$' "$tmp/screen.txt" && { rc=0; break; }
  done
  return $rc
}

stop_program() {
  [ -n "${prog:-}" ] || return 0
  kill "$prog" 2>/dev/null
  wait "$prog" 2>/dev/null
}

key() { sed -n "s/^$1=//p" "$2"; }

fail() {
  stop_program
  echo "--- log"; tail -n 25 "$log"
  echo "FAIL: $1"
  exit 1
}

# A start with the given options (no model or language unless named), up to the prompt.
start_to_prompt() {
  local name=$1; shift
  "$bin" -R "$roms" --size 768x542 --no-web-server -X 6000 "$@" >"$log" 2>&1 &
  prog=$!
  prompt_seen 120 || { cat "$tmp/screen.txt" 2>/dev/null; fail "$name: no BASIC prompt"; }
}

case "$mode" in
  inner-starts)
    cpr=$data/plus/cartridges/analog-poc/release.cpr
    # 1. A cartridge opened on a 6128 forces a 6128 Plus for that run only.
    cfg=$tmp/cfg1
    "$bin" -C "$cfg" -R "$roms" -l EN -k uk --no-splash --no-web-server -X 50 "$cpr" >"$log" 2>&1; rc=$?
    [ "$rc" -eq 0 ] || fail "cartridge run: exit status $rc"
    grep -q "CPR loaded .* reinit as 6128+" "$log" || fail "the cartridge did not make the machine a 6128 Plus"
    [ "$(key cpc_model "$cfg/quorvale-lite.conf")" = 6128 ] && [ "$(key crtc "$cfg/quorvale-lite.conf")" = 1 ] \
      || { cat "$cfg/quorvale-lite.conf"; fail "the configuration keeps the model the cartridge forced"; }
    start_to_prompt "start after a cartridge" -C "$cfg"
    stop_program
    grep -q "OS cartridge not found" "$log" && fail "start after a cartridge looked for a system cartridge"
    echo "ok: cartridge opened, then a bare start reaches the prompt"

    # 2. A model given on the command line whose ROMs are missing: status 2, the configuration
    #    file left byte for byte (its discs, and no one-off option of that run in it).
    cfg=$tmp/cfg2
    mkdir -p "$cfg"
    printf '# written by hand\ncpc_model=6128\ncrtc=1\nlang=EN\nlast_disk_a=%s\nlast_disk_b=%s\nno_splash=0\n' \
      "$tmp/a.dsk" "$tmp/b.dsk" >"$cfg/quorvale-lite.conf"
    cp "$cfg/quorvale-lite.conf" "$tmp/cfg2.before"
    "$bin" -C "$cfg" -R "$roms" -l EN --no-splash --no-web-server -X 50 -m 464 >"$log" 2>&1; rc=$?
    [ "$rc" -eq 2 ] || fail "-m 464 without its ROMs: exit status $rc, 2 expected"
    cmp "$tmp/cfg2.before" "$cfg/quorvale-lite.conf" \
      || { diff "$tmp/cfg2.before" "$cfg/quorvale-lite.conf"; fail "a start that failed changed the configuration"; }
    start_to_prompt "start after -m 464" -C "$cfg" --no-splash
    stop_program
    [ "$(key no_splash "$cfg/quorvale-lite.conf")" = 0 ] || fail "--no-splash was kept by the configuration"
    echo "ok: -m 464 without its ROMs leaves the configuration, then a start reaches the prompt"

    # 3. A remembered French 6128 Plus, a ROM folder of the English 6128 set only: the English
    #    6128, said in the log and, in the user's language, in the title; the Plus still kept.
    cfg=$tmp/cfg3 en=$tmp/en
    mkdir -p "$cfg" "$en"
    for f in OS_6128_EN.rom BASIC_6128_EN.rom AMSDOS.rom; do ln -s "$roms/$f" "$en/$f"; done
    printf 'cpc_model=6128+\ncrtc=3\nlang=FR\n' >"$cfg/quorvale-lite.conf"
    msg="CPC 6128+ cannot start in FR (missing: $en/OS_PLUS_FR.cpr): CPC 6128 started in EN"
    nb=$(printf '\xc2\xa0')  # the no-break space before a French colon
    msg_fr="Le CPC 6128+ ne peut pas démarrer en FR (absent${nb}: $en/OS_PLUS_FR.cpr)${nb}: CPC 6128 démarré en EN"
    "$bin" -R "$en" -C "$cfg" --lang-ui fr --size 768x542 --no-splash --no-web-server -X 6000 >"$log" 2>&1 &
    prog=$!
    # The title message lasts five seconds from the start.
    if command -v xdotool >/dev/null 2>&1 && command -v xprop >/dev/null 2>&1; then
      title=
      for i in $(seq 40); do
        wid=$(xdotool search --classname quorvale-lite 2>/dev/null | head -n 1)
        [ -n "$wid" ] && title=$(LC_ALL=C.UTF-8 xprop -notype -id "$wid" _NET_WM_NAME 2>/dev/null)
        case "$title" in *"$msg_fr"*) break ;; esac
        sleep 0.2
      done
      case "$title" in *"$msg_fr"*) ;; *) fail "the title does not say the fallback in French: $title" ;; esac
    fi
    prompt_seen 120 || { cat "$tmp/screen.txt" 2>/dev/null; fail "remembered French 6128+: no BASIC prompt"; }
    stop_program
    grep -qF "$msg" "$log" || fail "the fallback is not logged"
    grep -q "Model: CPC 6128 | CRTC: 1 | ROM lang: EN " "$log" || fail "the fallback is not the English 6128 on CRTC type 1"
    [ "$(key cpc_model "$cfg/quorvale-lite.conf")" = 6128+ ] && [ "$(key lang "$cfg/quorvale-lite.conf")" = FR ] \
      || { cat "$cfg/quorvale-lite.conf"; fail "the configuration forgot the remembered Plus"; }
    echo "ok: a remembered French 6128 Plus with only the English 6128 set starts the English 6128"

    # 4. The ROM language in any case.
    cfg=$tmp/cfg4
    mkdir -p "$cfg"
    printf 'lang=en\n' >"$cfg/quorvale-lite.conf"
    start_to_prompt "lang=en" -C "$cfg"
    stop_program
    grep -q "ROM lang: EN " "$log" || fail "lang=en does not give EN"
    [ "$(key lang "$cfg/quorvale-lite.conf")" = EN ] || { cat "$cfg/quorvale-lite.conf"; fail "lang not written back as EN"; }
    echo "ok: lang=en starts the English set and is written back as EN"

    # 5. What a start keeps: -k chooses the English ROMs for its run only; a model named that
    #    starts is kept, in the language kept; a language fallback is said for a kept language
    #    only. Columns: name | file before | options | cpc_model, lang kept | ROM lang of the run |
    #    fallback in the log (empty: none).
    plus_en="CPC 6128+ cannot start in EN (missing: $roms/OS_PLUS_EN.cpr): CPC 6128+ started in FR"
    while IFS='|' read -r name before args model_kept lang_kept run_lang said; do
      cfg=$tmp/cfg6
      rm -rf "$cfg" && mkdir -p "$cfg" && printf '%b' "$before" >"$cfg/quorvale-lite.conf"
      # shellcheck disable=SC2086
      "$bin" -C "$cfg" -R "$roms" --no-splash --no-web-server -X 50 $args >"$log" 2>&1; rc=$?
      [ "$rc" -eq 0 ] || fail "$name: exit status $rc"
      grep -q "ROM lang: $run_lang " "$log" || fail "$name: the run's ROM language is not $run_lang"
      [ "$(key cpc_model "$cfg/quorvale-lite.conf")" = "$model_kept" ] && [ "$(key lang "$cfg/quorvale-lite.conf")" = "$lang_kept" ] \
        || { cat "$cfg/quorvale-lite.conf"; fail "$name: cpc_model=$model_kept and lang=$lang_kept not kept"; }
      if [ -n "$said" ]; then
        grep -qF "$said" "$log" || fail "$name: the fallback is not said"
      elif grep -q "cannot start" "$log"; then
        fail "$name: a fallback is said: $(grep "cannot start" "$log")"
      fi
      echo "ok: $name keeps cpc_model=$model_kept lang=$lang_kept"
    done <<EOF
-k uk|cpc_model=6128\nlang=FR\n|-k uk|6128|FR|EN|
-m 6128+ -k uk|cpc_model=6128\nlang=FR\n|-m 6128+ -k uk|6128+|FR|FR|
-m 6128+, English kept|cpc_model=6128\nlang=EN\n|-m 6128+|6128+|EN|FR|$plus_en
-m 6128+ -k uk, English kept|cpc_model=6128\nlang=EN\n|-m 6128+ -k uk|6128+|EN|FR|$plus_en
EOF

    # 6. A first run with --report and no configuration folder yet.
    home=$tmp/home
    mkdir -p "$home"
    HOME=$home XDG_CONFIG_HOME= QUORVALE_CONFIG_DIR= "$bin" -R "$roms" -l EN --no-splash --no-web-server \
      --report -X 25 >"$log" 2>&1; rc=$?
    [ "$rc" -eq 0 ] || fail "--report on a first run: exit status $rc"
    report=$home/.config/quorvale-lite/quorvale-lite-report.txt
    grep -qF "Diagnostic report: $report" "$log" || fail "the report is not logged as written"
    grep -q "Model    : CPC 6128" "$report" || fail "no report at $report"
    echo "ok: --report on a first run writes the report"
    ;;
  starts)
    command -v xvfb-run >/dev/null 2>&1 || { echo "SKIP: xvfb-run is not installed"; exit 77; }
    command -v import >/dev/null 2>&1 || { echo "SKIP: import (ImageMagick) is not installed"; exit 77; }
    [ -f "$roms/OS_6128_EN.rom" ] || { echo "SKIP: no ROM set in $roms"; exit 77; }
    [ -f "$data/plus/cartridges/analog-poc/release.cpr" ] || { echo "SKIP: no cartridge"; exit 77; }
    [ -x "$tool" ] || { echo "SKIP: no screen text tool"; exit 77; }
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$0" inner-starts "$bin" "$data" "$tool" "$wtool" || exit 1
    ;;
  inner-noroms)
    mkdir -p "$tmp/empty"
    start=$SECONDS
    "$bin" -C "$tmp/cfg" -R "$tmp/empty" -l EN --lang-ui fr --size 1200x800 --no-web-server >"$log" 2>&1 &
    prog=$!
    found=1
    while kill -0 "$prog" 2>/dev/null; do
      import -window root -depth 8 "ppm:$tmp/shot.ppm" 2>/dev/null || { sleep 0.3; continue; }
      "$wtool" "$tmp/shot.ppm" 235 235 235 >"$tmp/window.txt" 2>/dev/null
      if grep -qxF "ROM introuvable : $tmp/empty/OS_6128_EN.rom" "$tmp/window.txt" &&
         grep -qxF "Dossier des ROM consulte : $tmp/empty" "$tmp/window.txt"; then
        found=0; cp "$tmp/window.txt" "$tmp/seen.txt"
      fi
      # The program ends by itself; a limit only so that a fault cannot hang the test.
      [ $((SECONDS - start)) -lt 120 ] || { fail "the program did not end by itself"; }
      sleep 0.3
    done
    wait "$prog"; rc=$?
    cat "$tmp/seen.txt" 2>/dev/null || cat "$tmp/window.txt"
    [ "$found" -eq 0 ] || fail "the missing ROM and the folder were not seen in the window, in French"
    [ "$rc" -eq 2 ] || fail "exit status $rc, 2 expected"
    grep -qF "Error: ROM not found: $tmp/empty/OS_6128_EN.rom" "$log" || fail "the error is not logged"
    [ ! -e "$tmp/cfg/quorvale-lite.conf" ] || fail "a start that could not run wrote the configuration"
    ;;
  noroms)
    command -v xvfb-run >/dev/null 2>&1 || { echo "SKIP: xvfb-run is not installed"; exit 77; }
    command -v import >/dev/null 2>&1 || { echo "SKIP: import (ImageMagick) is not installed"; exit 77; }
    [ -x "$wtool" ] || { echo "SKIP: no window text tool"; exit 77; }
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$0" inner-noroms "$bin" "$data" "$tool" "$wtool" || exit 1
    ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
echo PASS
