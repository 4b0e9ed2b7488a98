#!/usr/bin/env bash
# quorvale-lite running scripts as a user does, under Xvfb with the dummy audio driver, in turbo
# mode, ended by --autoExit: script_run.sh MODE BINARY TESTDATA_DIR
#   lua       a Lua script types POKE &4000,42, reads the byte back and lists a typed program line;
#             a failing assert shows its message in the log
#   psg       key_output of a SOUND command: the sound generator holds its period and volume
#   disc      a CSL script inserts rogue.dsk, runs ROGUE, waits for the drive to stop and takes a
#             named screenshot: the PNG is there, 768 x 542
#   snapshot  snapshot_load of cpcrogue.sna: the Z80 stands at the snapshot's PC
#   tape      tape_insert of cpcrogue.cdt, |TAPE, RUN" and a key: the game's code is loaded and runs
#   sigterm   a script that never yields: SIGTERM still ends the program; a script that typed a
#             SAVE on a disc, then loops where no hook used to reach (a pattern that backtracks for
#             ages; an xpcall message handler, with a __close method waiting, in a coroutine):
#             SIGTERM or SIGINT (Ctrl+C) ends the program within 2 s and the disc file holds the
#             saved program
#   vsync     a CSL suite on CRTC types 0, 1, 2, 4 (6128) and 3 (6128 Plus): reset, key_output,
#             wait_vsyncoffon and screenshot; a machine-code loop counts the VSYNCs it reads and
#             each wait is one of them; the suite completes within its frame budget
#   shaker    SHAKER CSL modules (script_run.sh shaker BINARY TESTDATA_DIR MODULE...), each run
#             from a scratch folder that links the SHAKER discs; skipped while the discs are absent.
#             MODULE alone (SHAKER-A-0) is that script by itself, so its csl_load of the next one
#             ends the run with csl_load's message; MODULE+ (SHAKER-A-0+) runs the whole chain
# Exit status 77 = skipped (no Xvfb, no ROMs, no test material).
set -u
mode=$1 bin=$(readlink -f "$2") data=$3
shift 3
roms=$data/roms
tmp=$(mktemp -d /tmp/qv_script_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export SDL_AUDIODRIVER=dummy
log=$tmp/log.txt

command -v xvfb-run >/dev/null 2>&1 || { echo "SKIP: xvfb-run is not installed"; exit 77; }
[ -f "$roms/OS_6128_EN.rom" ] || { echo "SKIP: no ROM set in $roms"; exit 77; }

# run_script SCRIPT FRAMES [OPTIONS...]: the program from $tmp/work until --autoExit, with the
# English ROMs unless rom_lang says otherwise.
rom_lang=EN
run_script() {
  local script=$1 frames=$2
  shift 2
  mkdir -p "$tmp/work"
  (cd "$tmp/work" && xvfb-run -a -s "-noreset -screen 0 1024x768x24" "$bin" -C "$tmp/cfg" -R "$roms" -l "$rom_lang" -k uk \
    --no-splash --no-web-server --turbo -X "$frames" "$@" --script "$script") >"$log" 2>&1
  rc=$?
}

fail() {
  tail -n 30 "$log"
  echo "FAIL: $*"
  exit 1
}

# Sends SIGTERM to $prog and waits up to $1 seconds for it to end; else kills it and fails with $2.
term_within() { stop_within TERM "$@"; }
# The same with the signal $1.
stop_within() {
  local i sig=$1
  shift
  kill -"$sig" "$prog"
  for i in $(seq $(($1 * 10))); do
    kill -0 "$prog" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$prog"
  fail "$2"
}

expect_log() {
  grep -qF -- "$1" "$log" || fail "the log lacks: $1"
}

# The script was stopped by its abort or, where the main thread made no step for half a second (a
# busy machine), by the stop watchdog: both sound answers to a stop, whichever came first.
script_stopped() {
  grep -qF "CSL: runtime error: script aborted" "$log" && return 0
  grep -qF "Stop signal not answered within half a second" "$log" \
    || fail "the log lacks: CSL: runtime error: script aborted"
  echo "the stop watchdog answered before the script's next step"
}

case "$mode" in
  lua)
    cat >"$tmp/poke.lua" <<'LUA'
wait_frames(120)
key_output("POKE &4000,42\n")
wait_frames(5)
assert(cpc.getRam(0x4000, 1) == "\42", "POKE not seen")
key_output("10 PRINT 7\n")
wait_frames(5)
assert(cpc.exportBasic() == "10 PRINT 7\n", "listing: " .. cpc.exportBasic())
LUA
    run_script "$tmp/poke.lua" 330
    expect_log "CSL: loaded '$tmp/poke.lua'"
    expect_log "CSL: script completed"
    grep -q "CSL: runtime error" "$log" && fail "runtime error"
    [ "$rc" -eq 0 ] || fail "a completed script ended with status $rc"
    # The same checks wrong: the script stops with the assert's message, and the run says it
    # in its exit status (3), as does a script that cannot be loaded.
    sed 's/== "\\42"/== "\\43"/' "$tmp/poke.lua" >"$tmp/bad.lua"
    run_script "$tmp/bad.lua" 250
    expect_log "CSL: runtime error: "
    expect_log "POKE not seen"
    grep -q "CSL: script completed" "$log" && fail "a failed script reported as completed"
    [ "$rc" -eq 3 ] || fail "a failed script ended with status $rc"
    run_script "$tmp/missing.lua" 50
    [ "$rc" -eq 3 ] || fail "a script that cannot be loaded ended with status $rc"
    ;;
  psg)
    cat >"$tmp/sound.lua" <<'LUA'
wait_frames(120)
key_output("SOUND 1,478,200,15\n")
wait_frames(3)
local p = cpc.getPSG()
assert(p.period_a == 478 and p.vol_a == 15, "PSG: period " .. p.period_a .. " volume " .. p.vol_a)
LUA
    run_script "$tmp/sound.lua" 280
    expect_log "CSL: script completed"
    ;;
  disc)
    dsk=$data/media/cpcrogue/rogue.dsk
    [ -f "$dsk" ] || { echo "SKIP: $dsk is absent"; exit 77; }
    mkdir -p "$tmp/shots"
    cat >"$tmp/rogue.csl" <<CSL
; CPC Rogue from its disc, then a picture of its title
wait_frames 120
disk_insert '$dsk'
key_output 'RUN"ROGUE\(RET)'
wait_driveonoff
wait_frames 50
screenshot_dir '$tmp/shots'
screenshot_name 'rogue'
screenshot
CSL
    run_script "$tmp/rogue.csl" 700
    expect_log "load_disk: drive A: OK"
    expect_log "CSL: script completed"
    png=$tmp/shots/rogue.png
    [ -f "$png" ] || fail "no screenshot at $png"
    size=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
    [ "$size" = "768x542" ] || fail "screenshot is $size"
    ls "$tmp/work" | grep -q '\.png$' && fail "a screenshot was left under its automatic name"
    ;;
  snapshot)
    sna=$data/media/cpcrogue/cpcrogue.sna
    [ -f "$sna" ] || { echo "SKIP: $sna is absent"; exit 77; }
    cat >"$tmp/sna.csl" <<CSL
wait_frames 10
snapshot_load '$sna'
assert(cpc.getZ80().PC == 0x4A8C, string.format("PC %04X", cpc.getZ80().PC))
CSL
    run_script "$tmp/sna.csl" 40
    expect_log "CSL: script completed"
    ;;
  tape)
    cdt=$data/media/cpcrogue/cpcrogue.cdt
    [ -f "$cdt" ] || { echo "SKIP: $cdt is absent"; exit 77; }
    # The game's code, as its snapshot holds it, must be in RAM and the Z80 running inside it.
    cat >"$tmp/tape.csl" <<CSL
wait_frames 120
tape_insert '$cdt'
tape_play
key_output '|TAPE\(RET)'
key_output 'RUN"\(RET)'
wait_frames 25
key_output ' '
for i = 1, 400 do
  wait_frames 25
  local pc = cpc.getZ80().PC
  if pc >= 0x4000 and pc < 0x8000 and cpc.getRam(0x4A8C, 1) ~= "\0" then break end
  assert(i < 400, string.format("the game did not start: PC %04X", pc))
end
CSL
    run_script "$tmp/tape.csl" 12000
    expect_log "CSL: script completed"
    ;;
  vsync)
    # suite TYPE...: per type, a reset (with menu=1, the Plus menu's f1 for BASIC), a machine-code
    # loop (interrupts off) that counts at &4000 the VSYNCs it reads on PPI port B, 100 VSYNC
    # waits checked against that count, a named screenshot. The loop at &9000: DI; LD B,&F5;
    # IN A,(C); RRA; JR C,-5; IN A,(C); RRA; JR NC,-5; LD HL,&4000; INC (HL); JR to the LD B.
    suite() {
      echo "csl_version 1.0"
      for t in "$@"; do
        cat <<CSL
crtc_select $t
reset
wait 3000000
CSL
        [ "${menu:-0}" = 1 ] && printf '%s\n' 'keyboard_write(255, 0xDF)' 'wait_frames 5' 'keyboard_write()' 'wait 1000000'
        cat <<CSL
cpc.setRam(0x9000, "\243\6\245\237\120\31\56\251\237\120\31\48\251\33\0\64\52\24\238")
key_output 'CALL &9000\(RET)'
wait_frames 10
local before = cpc.getRam(0x4000, 1):byte()
for i = 1, 100 do wait_vsyncoffon() end
local counted = (cpc.getRam(0x4000, 1):byte() - before) % 256
assert(counted == 100, "CRTC type $t: 100 waits, the machine counted " .. counted .. " VSYNCs")
wait_vsyncoffon
screenshot_name 'crtc$t'
screenshot
CSL
      done
    }
    # Frames: per type 152 for the reset wait, at most 11 * 4 + 20 for the typing, 11, 100 and 1
    # for the waits; 40 to spare. Waits of two frames each would need 400 more.
    suite 0 1 2 4 >"$tmp/classic.csl"
    run_script "$tmp/classic.csl" $((4 * (152 + 64 + 112) + 40))
    expect_log "CSL: script completed"
    for t in 0 1 2 4; do
      png=$tmp/work/crtc$t.png
      [ -f "$png" ] || fail "no screenshot $png"
      size=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
      [ "$size" = "768x542" ] || fail "crtc$t.png is $size"
    done
    if [ -f "$roms/OS_PLUS_FR.cpr" ]; then
      # The menu: 6 frames for f1, 52 for BASIC to start.
      menu=1 suite 3 >"$tmp/plus.csl"
      rom_lang=FR run_script "$tmp/plus.csl" $((152 + 58 + 64 + 112 + 40)) -m 6128+
      expect_log "CSL: script completed"
      [ -f "$tmp/work/crtc3.png" ] || fail "no screenshot crtc3.png"
    else
      echo "the 6128 Plus part is skipped: no $roms/OS_PLUS_FR.cpr"
    fi
    ;;
  sigterm)
    echo 'wait_frames(50) csl_version("looping") while true do end' >"$tmp/loop.lua"
    mkdir -p "$tmp/work"
    (cd "$tmp/work" && exec xvfb-run -a -s "-noreset -screen 0 1024x768x24" "$bin" -C "$tmp/cfg" -R "$roms" -l EN -k uk \
      --no-splash --no-web-server --turbo -X 100000 --script "$tmp/loop.lua") >"$log" 2>&1 &
    runner=$!
    for i in $(seq 120); do
      grep -q "CSL script version: looping" "$log" && break
      sleep 1
    done
    sleep 1
    prog=$(pgrep -f -n -- "--script $tmp/loop.lua" || true)
    [ -n "$prog" ] || fail "the program is not running"
    term_within 20 "SIGTERM did not end the program within 20 s"
    wait "$runner"
    script_stopped
    disc=$data/media/cpcrogue/rogue.dsk
    [ -f "$disc" ] || { echo "the disc part is skipped: no $disc"; exit 0; }
    # signal|how the script ends|what the script runs once its SAVE is done. A loop no hook
    # reaches (a finalizer set after its object) is ended with the program; a command os.execute
    # waits for ends with the script.
    loops=(
      "TERM|aborted|string.rep('a', 300):find('.-.-.-.-.-b')"
      "INT|aborted|coroutine.wrap(function() local x <close> = setmetatable({}, {__close = function() while true do end end}) xpcall(function() error('x') end, function(e) while true do end end) end)()"
      "TERM|held|local t = setmetatable({}, {__gc = true}) getmetatable(t).__gc = function() while true do end end t = nil collectgarbage() while true do end"
      "TERM|aborted|os.execute('sleep 5')"
    )
    for entry in "${loops[@]}"; do
      sig=${entry%%|*}
      ends=${entry#*|}
      ends=${ends%%|*}
      code=${entry#*|*|}
      cp "$disc" "$tmp/disc.dsk"
      chmod u+w "$tmp/disc.dsk"  # the test material may hold no write bit
      cat >"$tmp/save.lua" <<LUA
wait_frames(150)
key_output('10 PRINT "KEPT"\nSAVE "U"\n')
wait_driveonoff()
csl_version("saved")
${code}
LUA
      (cd "$tmp/work" && exec xvfb-run -a -s "-noreset -screen 0 1024x768x24" "$bin" -C "$tmp/cfg" -R "$roms" -l EN -k uk \
        --no-splash --no-web-server --turbo -X 100000 --script "$tmp/save.lua" "$tmp/disc.dsk") >"$log" 2>&1 &
      runner=$!
      for i in $(seq 120); do
        grep -q "CSL script version: saved" "$log" && break
        sleep 1
      done
      grep -q "CSL script version: saved" "$log" || fail "the SAVE did not end"
      sleep 1
      prog=$(pgrep -f -n -- "--script $tmp/save.lua" || true)
      [ -n "$prog" ] || fail "the program is not running"
      stop_within "$sig" 2 "SIG$sig did not end the program within 2 s while the script ran: $code"
      wait "$runner"
      if [ "$ends" = aborted ]; then
        script_stopped
      else
        expect_log "Stop signal not answered within half a second"
      fi
      grep -aq 'U       BAS' "$tmp/disc.dsk" && grep -aq '"KEPT"' "$tmp/disc.dsk" \
        || fail "the program saved before SIG$sig is not on the disc file ($code)"
    done
    ;;
  websigterm)
    # Scripts posted to the debug server, each caught in a loop a handler runs: DELETE ends each
    # within a second; SIGTERM then ends the program with the SAVE the first one typed on the disc.
    disc=$data/media/cpcrogue/rogue.dsk
    [ -f "$disc" ] || { echo "SKIP: no $disc"; exit 77; }
    cp "$disc" "$tmp/disc.dsk"
    chmod u+w "$tmp/disc.dsk"
    port=$((20000 + RANDOM % 20000))
    # METHOD PATH [BODY]: the status line and body of the debug server's answer.
    http() {
      local body=${3:-}
      exec 3<>"/dev/tcp/127.0.0.1/$port" || return 1
      printf '%s %s HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: %s\r\n\r\n%s' "$1" "$2" "${#body}" "$body" >&3
      tr -d '\r' <&3
      exec 3<&-
    }
    mkdir -p "$tmp/work"
    (cd "$tmp/work" && exec xvfb-run -a -s "-noreset -screen 0 1024x768x24" "$bin" -C "$tmp/cfg" -R "$roms" -l EN -k uk \
      --no-splash --web-port "$port" --turbo -X 1000000 "$tmp/disc.dsk") >"$log" 2>&1 &
    runner=$!
    for i in $(seq 120); do
      http GET /api/ping 2>/dev/null | grep -q "^HTTP/1.0 200" && break
      sleep 1
    done
    prog=$(pgrep -f -n -- "--web-port $port" || true)
    [ -n "$prog" ] || fail "the program is not running"
    loops=(
      "xpcall(function() error('x') end, function(e) while true do end end)"
      "do local x <close> = setmetatable({}, {__close = function() while true do end end}) end"
      "coroutine.wrap(function() while true do end end)()"
    )
    first=1
    for loop in "${loops[@]}"; do
      body=$loop
      [ "$first" = 1 ] && body="key_output('10 PRINT \"KEPT\"\\nSAVE \"U\"\\n') wait_driveonoff() csl_version('saved') $loop"
      http POST "/api/script?lang=lua" "$body" | grep -q "^HTTP/1.0 200" || fail "the script was not taken: $loop"
      if [ "$first" = 1 ]; then
        for i in $(seq 120); do
          grep -q "CSL script version: saved" "$log" && break
          sleep 1
        done
        grep -q "CSL script version: saved" "$log" || fail "the SAVE did not end"
        first=0
      fi
      sleep 1
      start=$(date +%s%N)
      http DELETE /api/script | grep -q "^HTTP/1.0 200" || fail "DELETE was not answered: $loop"
      for i in $(seq 20); do
        http GET /api/script | grep -q '"running":false' && break
        sleep 0.05
      done
      ms=$((($(date +%s%N) - start) / 1000000))
      http GET /api/script | grep -q '"running":false' || fail "DELETE did not end the script within ${ms} ms: $loop"
      [ "$ms" -lt 1000 ] || fail "DELETE took ${ms} ms: $loop"
      http GET /api/ping | grep -q "^HTTP/1.0 200" || fail "the server stopped answering after: $loop"
    done
    term_within 2 "SIGTERM did not end the program within 2 s"
    wait "$runner"
    grep -aq 'U       BAS' "$tmp/disc.dsk" && grep -aq '"KEPT"' "$tmp/disc.dsk" || fail "the SAVE is not on the disc file"
    ;;
  shaker)
    csl=$data/crtc/shaker/csl
    [ -d "$csl" ] || { echo "SKIP: no SHAKER scripts in $csl"; exit 77; }
    mkdir -p "$tmp/work"
    found=0
    for disc in shaker26.dsk shaker27.dsk; do
      for where in "$data/crtc/shaker" "$csl" "$csl"/MODULE_*; do
        for name in "$disc" "$(echo "$disc" | tr a-z A-Z)"; do
          if [ -f "$where/$name" ] && [ ! -e "$tmp/work/$disc" ]; then
            ln -s "$where/$name" "$tmp/work/$disc"
            found=$((found + 1))
          fi
        done
      done
    done
    [ "$found" -gt 0 ] || { echo "SKIP: the SHAKER discs (shaker26.dsk, shaker27.dsk) are not in the test material"; exit 77; }
    for arg in "$@"; do
      module=${arg%+}
      letter=${module:7:1}
      folder=$csl/MODULE_$letter
      need=shaker27.dsk
      [ "$letter" = A ] && need=shaker26.dsk
      [ -e "$tmp/work/$need" ] || { echo "SKIP: $need is not in the test material"; exit 77; }
      rm -rf "$tmp/scripts" "$tmp/work"/*.png
      mkdir -p "$tmp/scripts"
      if [ "$arg" != "$module" ]; then
        ln -s "$folder"/*.CSL "$tmp/scripts/"
        chain="$folder/*.CSL"
      else
        cp "$folder/$module.CSL" "$tmp/scripts/"
        chain="$folder/$module.CSL"
      fi
      # Frames enough for every wait of the scripts run, their typing and each marker.
      frames=$(cat $chain | tr -d '\r' | awk '$1 == "wait" { us += $2 } $1 == "key_output" { k++ }
        $1 == "wait_ssm0000" { m++ } END { printf "%d", us / 19968 * 1.2 + k * 40 + m * 250 + 500 }')
      waits=$(cat $chain | tr -d '\r' | grep -c '^wait_ssm0000' || true)
      run_script "$tmp/scripts/$module.CSL" "$frames"
      met=$(grep -c "SSM: ED 00 ED 00 detected" "$log" || true)
      [ "$met" -ge "$waits" ] || fail "$module: $met of $waits markers met"
      shots=$(ls "$tmp/work" | grep -c '\.png$' || true)
      [ "$waits" -eq 0 ] || [ "$shots" -gt 0 ] || fail "$module: no marker screenshots"
      next=$(tr -d '\r' <"$tmp/scripts/$module.CSL" | sed -n "s/^csl_load '\([^']*\)'.*/\1/p" | tail -n 1)
      if [ -n "$next" ] && [ ! -e "$tmp/scripts/${next%.CSL}.CSL" ]; then
        expect_log "csl_load: cannot open '$next'"
      fi
      echo "$module: $met markers, $shots screenshots, $frames frames"
    done
    ;;
  *)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
echo "OK: $mode"
