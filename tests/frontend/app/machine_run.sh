#!/usr/bin/env bash
# The machine quorvale-lite names is the one its core runs: machine_run.sh MODE BINARY ROM_DIR
#   titles  starts of each model with and without -c, one configuration folder, French ROMs:
#           the window title (read with xprop), GET /api/config and the log name the model and
#           the CRTC type it runs (3 on the Plus models and the GX4000); -c 0 on a 6128 Plus is said
#           once in the log and the configuration keeps its classic type; a GX4000 without a
#           cartridge says it needs one; a GX4000 asked for by POST /api/config runs type 3; a
#           classic type posted for a Plus gets 409; Wunderbar's 1A.sna (a 6128) started on a 6128
#           Plus brings the 6128 on the classic type kept
#   shaker  SHAKER-E-0.CSL, which selects CRTC 0 and names no model, run with a 6128 Plus kept in
#           the configuration: the script's crtc_select brings the 6128 on CRTC 0, and the script
#           reaches its first screenshot. The SHAKER discs are not in the test material: a stand-in
#           shaker27.dsk built here holds SHAKE27E, a BASIC program that, once 1 is typed, runs the
#           screenshot marker ED FE and the pair ED 00 ED 00 once a second.
# Exit status 77 = skipped (no Xvfb, xprop or xdotool, or no French ROMs and system cartridge).
set -u
mode=$1 bin=$2 roms=${3:-}
tmp=$(mktemp -d /tmp/qv_machine_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export SDL_AUDIODRIVER=dummy
log=$tmp/log.txt
port=$((20000 + RANDOM % 20000))

. "$(dirname "$0")/../../helpers/program_window.sh"

start_program() {
  "$bin" -C "$tmp/cfg" -R "$roms" -l FR -k fr --size 768x542 --no-splash --web-port "$port" -X 6000 "$@" \
    >"$log" 2>&1 &
  prog=$!
  # Up to two minutes: a sanitizer build on a busy machine starts slowly.
  wait_window 120 || fail "no window"
}

# METHOD PATH [BODY]: the status line and the body of the debug server's answer.
http() { http_answer "$@" | sed -n '1p;/^$/,$p' | sed '/^$/d'; }

# The model and CRTC type GET /api/config gives, as "MODEL TYPE".
config_pair() {
  http GET /api/config | sed -n 's/.*"cpc_model":\([0-9]*\),"crtc_type":\([0-9]*\).*/\1 \2/p'
}

key() { sed -n "s/^$1=//p" "$tmp/cfg/quorvale-lite.conf"; }

# A start: options, the title's base it shows, the /api/config pair.
check_start() {
  local want=$1 pair=$2
  shift 2
  start_program "$@"
  wait_title "$want" 60 || fail "$*: no title \"$want\""
  [ "$(config_pair)" = "$pair" ] || fail "$*: /api/config gives $(config_pair), $pair expected"
}

# A data-format DSK (40 tracks of 9 sectors C1-C9, 512 bytes each) holding one ASCII file named
# $2 (8 + 3 characters, no dot) with the bytes of $3, at most 1 KiB: its directory entry in
# sector C1, its data in block 2 (sectors C5 and C6) ended by &1A.
make_dsk() {
  local out=$1 name=$2 src=$3 size records t r
  size=$(stat -c %s "$src")
  records=$(((size + 128) / 128))
  {
    printf 'MV - CPCEMU Disk-File\r\nDisk-Info\r\nquorvale test '
    printf '\x28\x01\x00\x13'
    head -c 204 /dev/zero
    for t in $(seq 0 39); do
      printf 'Track-Info\r\n\0\0\0\0'
      printf "\\x$(printf %02x "$t")\\0\\0\\0\\x02\\x09\\x4e\\xe5"
      for r in c1 c2 c3 c4 c5 c6 c7 c8 c9; do printf "\\x$(printf %02x "$t")\\0\\x$r\\x02\\0\\0\\0\\0"; done
      head -c 160 /dev/zero
      if [ "$t" -eq 0 ]; then
        printf '\0%s\0\0\0' "$name"
        printf "\\x$(printf %02x "$records")\\x02"
        head -c 15 /dev/zero
        head -c $((2048 - 32)) /dev/zero | tr '\0' '\345'
        cat "$src"
        head -c $((records * 128 - size)) /dev/zero | tr '\0' '\032'
        head -c $((1024 - records * 128)) /dev/zero | tr '\0' '\345'
        head -c $((3 * 512)) /dev/zero | tr '\0' '\345'
      else
        head -c $((9 * 512)) /dev/zero | tr '\0' '\345'
      fi
    done
  } >"$out"
}

case "$mode" in
  inner-shaker)
    data=$4
    mkdir -p "$tmp/work" "$tmp/cfg"
    printf '10 MEMORY &3FFF:FOR I=0 TO 6:READ A:POKE &4000+I,A:NEXT\r\n' >"$tmp/shake.bas"
    printf '20 DATA &ED,&FE,&ED,0,&ED,0,&C9\r\n' >>"$tmp/shake.bas"
    printf '30 IF INKEY$<>"1" THEN 30\r\n' >>"$tmp/shake.bas"
    printf '40 CALL &4000:FOR J=1 TO 1000:NEXT:GOTO 40\r\n' >>"$tmp/shake.bas"
    make_dsk "$tmp/work/shaker27.dsk" SHAKE27EBAS "$tmp/shake.bas"
    printf 'cpc_model=6128+\ncrtc=1\nlang=FR\n' >"$tmp/cfg/quorvale-lite.conf"
    cp "$data/crtc/shaker/csl/MODULE_E/SHAKER-E-0.CSL" "$tmp/work/"
    (cd "$tmp/work" && "$bin" -C "$tmp/cfg" -R "$roms" --no-splash --no-web-server --turbo -X 1050 \
      --script SHAKER-E-0.CSL) >"$log" 2>&1
    for line in "Model: CPC 6128+ | CRTC: 3 " "crtc_select 0: the CPC 6128+ has no such CRTC; the CPC 6128 runs it" \
                "Machine: CPC 6128 | CRTC 0" "SSM: ED 00 ED 00 detected"; do
      grep -qF -- "$line" "$log" || { tail -n 30 "$log"; echo "FAIL: the log lacks: $line"; exit 1; }
    done
    grep -q "CSL: runtime error" "$log" && { tail -n 30 "$log"; echo "FAIL: the script stopped"; exit 1; }
    shots=$(ls "$tmp/work" | grep -c '\.png$')
    echo "screenshots: $shots"
    [ "$shots" -gt 0 ] || { tail -n 30 "$log"; echo "FAIL: no screenshot"; exit 1; }
    ;;
  inner-titles)
    check_start "CPC 6128 | CRTC 1" "2 1" -m 6128
    # A GX4000 asked for by the debug server runs the Plus ASIC's CRTC, and has no cartridge.
    r=$(http POST /api/config '{"cpc_model":6}')
    case "$r" in *" 200 "*) ;; *) fail "POST cpc_model 6: $r" ;; esac
    wait_title "CPC GX4000 | CRTC 3 | the console needs a cartridge" 20 || fail "GX4000 by POST: title"
    [ "$(config_pair)" = "6 3" ] || fail "GX4000 by POST: /api/config gives $(config_pair)"
    stop_program
    check_start "CPC 6128 | CRTC 2" "2 2" -m 6128 -c 2
    stop_program
    [ "$(key crtc)" = 2 ] || fail "-c 2 on the 6128: crtc=$(key crtc) kept"
    check_start "CPC 6128+ | CRTC 3" "4 3" -m 6128+
    grep -q "Model: CPC 6128+ | CRTC: 3 " "$log" || fail "the log names another type for the 6128 Plus"
    r=$(http POST /api/config '{"crtc_type":0}')
    case "$r" in
      *" 409 "*"CRTC type 0 refused on the CPC 6128+: it runs the CRTC inside its ASIC, type 3, and no other"*) ;;
      *) fail "crtc_type 0 posted for the 6128 Plus: $r" ;;
    esac
    stop_program
    check_start "CPC 6128+ | CRTC 3" "4 3" -m 6128+ -c 0
    stop_program
    n=$(grep -c -- "-c 0 does not apply" "$log")
    [ "$n" -eq 1 ] || fail "-c 0 on the 6128 Plus said $n times in the log, once expected"
    [ "$(key cpc_model)" = "6128+" ] && [ "$(key crtc)" = 2 ] \
      || { cat "$tmp/cfg/quorvale-lite.conf"; fail "-c 0 on the 6128 Plus: the classic type 2 is not kept"; }
    # The remembered 6128 Plus, started bare: type 3, and the 6128 asked for gets the kept type 2.
    check_start "CPC 6128+ | CRTC 3" "4 3"
    http POST /api/config '{"cpc_model":2}' >/dev/null
    wait_title "CPC 6128 | CRTC 2" 20 || fail "the 6128 after the Plus: not on the kept type 2"
    stop_program
    # A 6128 snapshot that names no CRTC type, on the 6128 Plus: the 6128 on the kept type 2.
    sna=$roms/../snapshots/wunderbar-v2/1A.sna
    if [ -f "$sna" ]; then
      check_start "CPC 6128 | CRTC 2" "2 2" -m 6128+ "$sna"
      grep -q "Snapshot refused" "$log" && fail "1A.sna refused on the 6128 Plus"
      stop_program
    fi
    check_start "CPC GX4000 | CRTC 3 | the console needs a cartridge" "6 3" -m gx4000
    stop_program
    ;;
  shaker)
    need xvfb-run
    data=$roms/..
    [ -f "$roms/OS_6128_FR.rom" ] && [ -f "$roms/OS_PLUS_FR.cpr" ] || { echo "SKIP: no French ROMs in $roms"; exit 77; }
    [ -f "$data/crtc/shaker/csl/MODULE_E/SHAKER-E-0.CSL" ] || { echo "SKIP: no SHAKER scripts"; exit 77; }
    xvfb-run -a -s "-noreset -screen 0 1024x768x24" "$0" inner-shaker "$bin" "$roms" "$data" || exit 1
    ;;
  titles)
    need xvfb-run xprop xdotool
    [ -f "$roms/OS_6128_FR.rom" ] && [ -f "$roms/OS_PLUS_FR.cpr" ] || { echo "SKIP: no French ROMs in $roms"; exit 77; }
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$0" "inner-$mode" "$bin" "$roms" || exit 1
    ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
echo PASS
