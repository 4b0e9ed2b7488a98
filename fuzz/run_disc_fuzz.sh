#!/usr/bin/env bash
# Runs the disc fuzzer for SECONDS (default 60) on a corpus made of the seeds and the test images.
# Usage: run_disc_fuzz.sh FUZZER [SECONDS]. Exits 77 (skipped) when the fuzzer is not built.
set -euo pipefail
FUZZER=${1:?fuzzer binary}
SECONDS_TO_RUN=${2:-60}
HERE="$(cd "$(dirname "$0")" && pwd)"
TESTDATA=${QV_TESTDATA_DIR:-$HERE/../../shared/testdata}
if [ ! -x "$FUZZER" ]; then
  echo "disc fuzzer not built ($FUZZER): skipped"
  exit 77
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/corpus" "$WORK/seeds"
cp "$HERE"/seeds/* "$WORK/seeds/" 2>/dev/null || true
for f in "$TESTDATA"/media/*/*.dsk "$TESTDATA"/media/*/*.cdt "$TESTDATA"/media/*/*.sna \
         "$TESTDATA"/diagnostics/amstrad-diagnostics/*/*.dsk \
         "$TESTDATA"/diagnostics/amstrad-diagnostics/ROMDump/DSK/*.dsk; do
  [ -f "$f" ] && cp "$f" "$WORK/seeds/" || true
done
cd "$WORK"
"$FUZZER" -max_total_time="$SECONDS_TO_RUN" -max_len=262144 -timeout=20 -rss_limit_mb=4096 \
  -print_final_stats=1 corpus seeds
