#!/usr/bin/env bash
# quorvale-lite on a 6128 with the given CRTC type, under Xvfb in turbo mode, typing the interlace
# modes at the BASIC prompt: crtc_interlace_run.sh BINARY TESTDATA_DIR CRTC_TYPE
#   OUT &BC00,8:OUT &BD00,1 (interlace sync): six pictures of successive frames show the text, its
#   top row moving by at most the one line an interlaced field moves it;
#   OUT &BC00,8:OUT &BD00,3 (interlace sync and video): the frames keep coming and show the
#   squashed text on the paper.
# Then --crtc 3 on the 6128 is refused with its reason and the configured type runs.
# Exit status 77 = skipped (no Xvfb, no ImageMagick, no ROMs).
set -u
bin=$(readlink -f "$1") data=$2 type=$3
roms=$data/roms
tmp=$(mktemp -d /tmp/qv_interlace_XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export SDL_AUDIODRIVER=dummy
log=$tmp/log.txt

command -v xvfb-run >/dev/null 2>&1 || { echo "SKIP: xvfb-run is not installed"; exit 77; }
command -v convert >/dev/null 2>&1 || { echo "SKIP: ImageMagick is not installed"; exit 77; }
[ -f "$roms/OS_6128_EN.rom" ] || { echo "SKIP: no ROM set in $roms"; exit 77; }

fail() {
  tail -n 30 "$log"
  echo "FAIL: $*"
  exit 1
}

# run FRAMES OPTIONS...: the program until --autoExit.
run() {
  local frames=$1
  shift
  mkdir -p "$tmp/work"
  (cd "$tmp/work" && xvfb-run -a -s "-noreset -screen 0 1024x768x24" "$bin" -C "$tmp/cfg" -R "$roms" -l EN -k uk \
    --no-splash --no-web-server --turbo -X "$frames" "$@") >"$log" 2>&1
}

# Row of the topmost pixel that is not the paper (the firmware's blue, which the border shares),
# in a picture of 542 rows (two per line): the top of the text.
text_top() {
  convert "$1" -fuzz 20% -fill black -opaque '#00026B' -fill white +opaque black -trim \
    -format '%Y %h' info: 2>/dev/null | awk '{ sub(/^\+/, "", $1); print $1 + 0, $2 + 0 }'
}

for r8 in 1 3; do
  mkdir -p "$tmp/shots$r8"
  cat >"$tmp/r8_$r8.lua" <<LUA
wait_frames(120)
key_output("OUT &BC00,8:OUT &BD00,$r8\n")
wait_frames(100)
screenshot_dir("$tmp/shots$r8")
for i = 1, 6 do
  screenshot_name("f" .. i)
  screenshot()
  wait_frames(1)
end
LUA
  run 420 --crtc "$type" --script "$tmp/r8_$r8.lua"
  grep -qF "CSL: script completed" "$log" || fail "R8 = $r8: the script did not complete (no frames?)"
  tops=""
  for i in 1 2 3 4 5 6; do
    png=$tmp/shots$r8/f$i.png
    [ -f "$png" ] || fail "R8 = $r8: no picture $png"
    read -r top height < <(text_top "$png")
    [ -n "${top:-}" ] && [ "${height:-0}" -gt 1 ] || fail "R8 = $r8: frame $i shows no text"
    tops="$tops $top"
  done
  echo "CRTC $type, R8 = $r8: text tops$tops"
  if [ "$r8" = 1 ]; then
    # Still text: from frame to frame the top moves by at most one line (two rows).
    echo "$tops" | awk '{ for (i = 2; i <= NF; i++) { d = $i - $(i - 1); if (d < -2 || d > 2) exit 1 } }' ||
      fail "R8 = 1: the text moves from frame to frame:$tops"
  fi
done

# The Plus ASIC's CRTC on the 6128: refused with its reason, the configured type (2) runs.
printf 'crtc=2\n' >"$tmp/cfg/quorvale-lite.conf"
run 60 --crtc 3 || fail "--crtc 3 on the 6128: the program did not run to its end"
grep -qF "CRTC type 3 refused on the CPC 6128: it is the CRTC inside the Plus ASIC" "$log" ||
  fail "--crtc 3 on the 6128 is not refused with its reason"
grep -qF "CRTC type 2 used" "$log" || fail "the configured type does not run"
echo "OK: CRTC $type"
