#!/usr/bin/env bash
# What becomes of a user's disc however the program ends or a file fails to load, as a user sees
# it under Xvfb (dummy audio): disc_run.sh MODE BINARY ROM_DIR DSK [TOOL]
# A script types 10 PRINT "KEPT" and SAVE"KEPT" on a copy of DSK (a 6128 data disc) and waits for
# the drive motor to stop; the saved file is then read back from the image's bytes: its directory
# entry "KEPT    BAS" and the program's text.
#   signals  SIGHUP and SIGQUIT after the SAVE (SIGINT and SIGTERM: program_run.sh): the image
#            holds the file, the exit status is 0 and the configuration names the disc
#   xlost    the X server killed after the SAVE: the same, and no abort
#   readonly an image of mode 0444 is not changed and keeps its mode; the disc goes to the disc
#            folder when another disc goes in, and the title says so; an image of mode 0640 is
#            written back and keeps its mode
#   refuse   a file nobody recognises, then a cut DSK, put in the drive by the script: the title
#            says each refusal, and CAT still lists the disc's files (read with TOOL)
#   ipf      the SAVE on an IPF image of DSK (TOOL = dsk_to_ipf): the IPF file is unchanged and
#            the disc reaches the disc folder as an extended DSK, which the title names
#   links    the SAVE on a disc opened through a symbolic link into another folder, then through
#            a hard link, with the configuration file a symbolic link to a dotfile folder: the
#            image behind the link holds the file, both names of the hard link do, the links stay
#            links and the configuration reaches the dotfile folder
#   remember a start in folder X with game.dsk (a relative name) and the SAVE; the next start, in
#            folder Y that holds another game.dsk, opens X's (the title names its path) and its
#            SAVE"SECOND" reaches X's image, Y's is unchanged; with X's image gone, the next start
#            says so in the title and the configuration still names it
#   xclose   the window destroyed by another client (xdotool windowclose) after the SAVE: the
#            image holds the file, the exit status is 0 and the configuration is saved
# Exit status 77 = skipped (no Xvfb, xprop, xdotool, no ROM set, no DSK).
set -u
mode=$1 bin=$2 roms=${3:-} dsk=${4:-} tool=${5:-}
tmp=$(mktemp -d /tmp/qv_disc_XXXXXX)
trap 'chmod -R u+w "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
export SDL_AUDIODRIVER=dummy XDG_DATA_HOME=$tmp/data
# Copies of the test material are made writable where a test needs them so (it is read-only).
log=$tmp/log.txt
discs=$tmp/data/quorvale-lite/discs

# The script: SAVE"KEPT" typed on the disc, then the lines of $1 (more script commands).
. "$(dirname "$0")/../../helpers/program_window.sh"

save_script() {
  cat >"$tmp/save.csl" <<CSL
wait_frames 100
key_output '10 PRINT "${2:-KEPT}"\(RET)SAVE"${2:-KEPT}"\(RET)'
wait_driveonoff
$1
CSL
}

# In turbo mode: the typing and the drive run at the pace of the emulated frames.
start_program() {  # [OPTIONS...] FILE
  prog=
  : >"$log"
  "$bin" -C "$tmp/cfg" -R "$roms" -l EN -k uk --size 768x542 --no-splash --no-web-server -X 20000 --turbo \
    --script "$tmp/save.csl" "$@" >"$log" 2>&1 &
  prog=$!
}

case "$mode" in
  inner-signals)
    save_script ""
    for sig in HUP QUIT; do
      cp "$dsk" "$tmp/disc.dsk" && chmod 0644 "$tmp/disc.dsk"
      rm -rf "$tmp/cfg"
      start_program "$tmp/disc.dsk"
      wait_log "CSL: script completed" 240 || fail "SIG$sig: the SAVE did not end"
      kill -"$sig" "$prog"
      wait "$prog"; rc=$?
      prog=
      echo "SIG$sig: exit status $rc"
      [ "$rc" -eq 0 ] || fail "SIG$sig: exit status $rc, 0 expected"
      holds_kept "$tmp/disc.dsk" || fail "SIG$sig: KEPT.BAS is not in the image"
      grep -qx "last_disk_a=$tmp/disc.dsk" "$tmp/cfg/quorvale-lite.conf" \
        || fail "SIG$sig: the configuration was not saved with the disc"
    done
    ;;
  xlost)
    need Xvfb
    [ -f "$roms/OS_6128_EN.rom" ] || { echo "SKIP: no ROM set in $roms"; exit 77; }
    [ -f "$dsk" ] || { echo "SKIP: no disc image $dsk"; exit 77; }
    start_xvfb
    save_script ""
    cp "$dsk" "$tmp/disc.dsk" && chmod 0644 "$tmp/disc.dsk"
    start_program "$tmp/disc.dsk"
    wait_log "CSL: script completed" 240 || { kill "$xvfb"; fail "the SAVE did not end"; }
    kill "$xvfb"; wait "$xvfb" 2>/dev/null
    for i in $(seq 100); do kill -0 "$prog" 2>/dev/null || break; sleep 0.1; done
    wait "$prog"; rc=$?
    prog=
    echo "exit status $rc after the display went away"
    grep -q "terminate called" "$log" && fail "the program aborted"
    [ "$rc" -eq 0 ] || fail "exit status $rc, 0 expected"
    grep -q "The display connection was lost" "$log" || fail "the loss of the display is not logged"
    holds_kept "$tmp/disc.dsk" || fail "KEPT.BAS is not in the image"
    grep -qx "last_disk_a=$tmp/disc.dsk" "$tmp/cfg/quorvale-lite.conf" || fail "the configuration was not saved"
    ;;
  inner-readonly)
    cp "$dsk" "$tmp/game.dsk"
    cp "$dsk" "$tmp/other.dsk"
    chmod 0444 "$tmp/game.dsk"
    chmod 0644 "$tmp/other.dsk"
    save_script "disk_insert '$tmp/other.dsk'
wait_frames 2000"
    start_program "$tmp/game.dsk"
    wait_window 60 || fail "no window"
    wait_title_holding "game.dsk is read-only: disc saved to $discs/disc_" 240 || fail "the title does not say where the disc went"
    kill "$prog"; wait "$prog"; prog=
    cmp -s "$dsk" "$tmp/game.dsk" || fail "the read-only image was changed"
    [ "$(stat -c %a "$tmp/game.dsk")" = 444 ] || fail "the read-only image's mode is $(stat -c %a "$tmp/game.dsk")"
    saved=$(ls "$discs"/disc_*_A.dsk 2>/dev/null)
    [ "$(echo "$saved" | wc -w)" -eq 1 ] || fail "disc folder: $saved"
    holds_kept "$saved" || fail "KEPT.BAS is not in $saved"
    # A writable image is written back in place and keeps its mode.
    cp "$dsk" "$tmp/mine.dsk"
    chmod 0640 "$tmp/mine.dsk"
    save_script ""
    start_program "$tmp/mine.dsk"
    wait_log "CSL: script completed" 240 || fail "the SAVE did not end"
    kill "$prog"; wait "$prog"; prog=
    holds_kept "$tmp/mine.dsk" || fail "KEPT.BAS is not in the writable image"
    [ "$(stat -c %a "$tmp/mine.dsk")" = 640 ] || fail "the written image's mode is $(stat -c %a "$tmp/mine.dsk")"
    ;;
  inner-refuse)
    cp "$dsk" "$tmp/game.dsk" && chmod 0644 "$tmp/game.dsk"
    printf 'shopping list\n' >"$tmp/notes.txt"
    head -c 3000 "$dsk" >"$tmp/cut.dsk"
    # A refused medium ends a CSL script: each refusal is caught here, so that both are seen.
    cat >"$tmp/save.csl" <<CSL
wait_frames 100
assert(not pcall(disk_insert, '$tmp/notes.txt'))
wait_frames 150
assert(not pcall(disk_insert, '$tmp/cut.dsk'))
wait_frames 150
key_output 'CAT\(RET)'
wait_driveonoff
CSL
    start_program "$tmp/game.dsk"
    wait_window 60 || fail "no window"
    wait_title_holding "Not a file Quorvale opens: notes.txt" 120 || fail "no refusal of notes.txt in the title"
    wait_title_holding "Disc refused: cut.dsk: damaged or cut short" 60 || fail "no refusal of cut.dsk in the title"
    wait_log "CSL: script completed" 120 || fail "CAT did not end"
    sleep 1
    import -window root -depth 8 "ppm:$tmp/shot.ppm" 2>/dev/null && "$tool" "$tmp/shot.ppm" "$roms/OS_6128_EN.rom" >"$tmp/screen.txt"
    kill "$prog"; wait "$prog"; prog=
    grep -v '^$' "$tmp/screen.txt"
    grep -q 'ROGUE *\.BAS' "$tmp/screen.txt" || fail "CAT does not list the disc's ROGUE.BAS"
    grep -q "Not a file Quorvale opens: $tmp/notes.txt" "$log" || fail "the log lacks the refusal of notes.txt"
    grep -q "Disc refused: $tmp/cut.dsk: damaged or cut short" "$log" || fail "the log lacks the refusal of cut.dsk"
    cmp -s "$dsk" "$tmp/game.dsk" || fail "the disc's image was changed"
    ;;
  inner-ipf)
    "$tool" "$dsk" "$tmp/game.ipf" >"$log" 2>&1 || fail "dsk_to_ipf"
    cp "$tmp/game.ipf" "$tmp/before.ipf"
    cp "$dsk" "$tmp/other.dsk" && chmod 0644 "$tmp/other.dsk"
    save_script "disk_insert '$tmp/other.dsk'
wait_frames 2000"
    start_program "$tmp/game.ipf"
    wait_window 60 || fail "no window"
    wait_title_holding "game.ipf is an IPF image, read-only: disc saved to $discs/disc_" 240 \
      || fail "the title does not say where the disc went"
    kill "$prog"; wait "$prog"; prog=
    cmp -s "$tmp/before.ipf" "$tmp/game.ipf" || fail "the IPF image was changed"
    saved=$(ls "$discs"/disc_*_A.dsk 2>/dev/null)
    [ "$(echo "$saved" | wc -w)" -eq 1 ] || fail "disc folder: $saved"
    [ "$(head -c 16 "$saved")" = "EXTENDED CPC DSK" ] || fail "$saved is not an extended DSK image"
    holds_kept "$saved" || fail "KEPT.BAS is not in $saved"
    ;;
  inner-links)
    mkdir -p "$tmp/lib" "$tmp/dotfiles" "$tmp/cfg"
    cp "$dsk" "$tmp/lib/game.dsk" && chmod 0644 "$tmp/lib/game.dsk"
    cp "$dsk" "$tmp/hard_a.dsk" && chmod 0644 "$tmp/hard_a.dsk"
    ln -s lib/game.dsk "$tmp/link.dsk"
    ln "$tmp/hard_a.dsk" "$tmp/hard_b.dsk"
    ln -s ../dotfiles/quorvale-lite.conf "$tmp/cfg/quorvale-lite.conf"
    save_script ""
    for name in link.dsk hard_b.dsk; do
      start_program "$tmp/$name"
      wait_log "CSL: script completed" 240 || fail "$name: the SAVE did not end"
      kill "$prog"; wait "$prog"; prog=
      [ -L "$tmp/cfg/quorvale-lite.conf" ] || fail "$name: the configuration's link was replaced"
      grep -qx "last_disk_a=$tmp/$name" "$tmp/dotfiles/quorvale-lite.conf" \
        || fail "$name: the configuration did not reach the dotfile folder"
    done
    [ -L "$tmp/link.dsk" ] || fail "link.dsk is no longer a link"
    holds_kept "$tmp/lib/game.dsk" || fail "KEPT.BAS is not in the image behind link.dsk"
    holds_kept "$tmp/hard_a.dsk" || fail "KEPT.BAS is not in hard_a.dsk"
    [ "$(stat -c %h "$tmp/hard_b.dsk")" = 2 ] || fail "the hard link was split"
    [ -z "$(ls -A "$discs" 2>/dev/null)" ] || fail "discs went to the disc folder: $(ls "$discs")"
    ;;
  inner-remember)
    mkdir -p "$tmp/x" "$tmp/y"
    cp "$dsk" "$tmp/x/game.dsk" && chmod 0644 "$tmp/x/game.dsk"
    cp "$dsk" "$tmp/y/game.dsk" && chmod 0644 "$tmp/y/game.dsk"
    save_script ""
    cd "$tmp/x" || exit 1
    start_program game.dsk
    wait_log "CSL: script completed" 240 || fail "the SAVE in x did not end"
    kill "$prog"; wait "$prog"; prog=
    grep -qx "last_disk_a=$tmp/x/game.dsk" "$tmp/cfg/quorvale-lite.conf" || fail "the disc is not kept by its whole path"
    # From folder y, which holds another game.dsk: x's disc is the one opened and written.
    save_script "" SECOND
    cd "$tmp/y" || exit 1
    start_program
    wait_window 60 || fail "no window"
    wait_title "$tmp/x/game.dsk" 60 || fail "the title does not name x's disc"
    wait_log "CSL: script completed" 240 || fail "the SAVE in y did not end"
    kill "$prog"; wait "$prog"; prog=
    grep -aq 'SECOND  BAS' "$tmp/x/game.dsk" || fail "SECOND.BAS is not in x's image"
    cmp -s "$dsk" "$tmp/y/game.dsk" || fail "y's game.dsk was changed"
    # x's disc gone: said at the start, and still remembered.
    mv "$tmp/x/game.dsk" "$tmp/x/away.dsk"
    printf 'wait_frames 100\n' >"$tmp/save.csl"
    start_program
    wait_window 60 || fail "no window"
    wait_title "Disc A of the last run not opened: $tmp/x/game.dsk: No such file or directory" 60 \
      || fail "the missing disc is not said"
    kill "$prog"; wait "$prog"; prog=
    grep -qx "last_disk_a=$tmp/x/game.dsk" "$tmp/cfg/quorvale-lite.conf" || fail "the missing disc was forgotten"
    cd "$tmp" || exit 1
    ;;
  inner-xclose)
    save_script ""
    cp "$dsk" "$tmp/disc.dsk" && chmod 0644 "$tmp/disc.dsk"
    start_program "$tmp/disc.dsk"
    wait_window 60 || fail "no window"
    wait_log "CSL: script completed" 240 || fail "the SAVE did not end"
    xdotool windowclose "$wid" || fail "xdotool windowclose"
    for i in $(seq 200); do kill -0 "$prog" 2>/dev/null || break; sleep 0.1; done
    wait "$prog"; rc=$?
    prog=
    echo "exit status $rc after the window was destroyed"
    [ "$rc" -eq 0 ] || fail "exit status $rc, 0 expected"
    holds_kept "$tmp/disc.dsk" || fail "KEPT.BAS is not in the image"
    grep -qx "last_disk_a=$tmp/disc.dsk" "$tmp/cfg/quorvale-lite.conf" || fail "the configuration was not saved"
    ;;
  signals | readonly | refuse | ipf | links | remember | xclose)
    need xvfb-run xprop xdotool
    [ -f "$roms/OS_6128_EN.rom" ] || { echo "SKIP: no ROM set in $roms"; exit 77; }
    [ -f "$dsk" ] || { echo "SKIP: no disc image $dsk"; exit 77; }
    if [ "$mode" = refuse ] || [ "$mode" = ipf ]; then
      [ -x "$tool" ] || { echo "SKIP: no tool $tool"; exit 77; }
    fi
    [ "$mode" = refuse ] && need import
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$0" "inner-$mode" "$bin" "$roms" "$dsk" "$tool" || exit 1
    ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
echo PASS
