#!/usr/bin/env bash
# Runs the tape fuzzer for SECONDS (default 60) from its own seeds and the tapes of the test
# material. Usage: run_tape_fuzz.sh FUZZER [SECONDS]. Exits 77 (skipped) when the fuzzer is not built.
set -euo pipefail
FUZZER=${1:?fuzzer binary}
SECONDS_TO_RUN=${2:-60}
HERE="$(cd "$(dirname "$0")" && pwd)"
TESTDATA=${QV_TESTDATA_DIR:-$HERE/../../shared/testdata}
[ -x "$FUZZER" ] || { echo "tape fuzzer not built ($FUZZER): skipped"; exit 77; }
FUZZER=$(readlink -f "$FUZZER")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/corpus" "$WORK/seeds"
cp "$HERE"/seeds_tape/* "$WORK/seeds/"
cp "$TESTDATA"/media/*/*.cdt "$TESTDATA"/tape/tzx-edge-cases/*.tzx "$TESTDATA"/tape/tzx-edge-cases/*.csw \
  "$WORK/seeds/" 2>/dev/null || true
cd "$WORK"
# Tapes may ask for images of up to 256 Mi samples.
"$FUZZER" -max_total_time="$SECONDS_TO_RUN" -max_len=16384 -timeout=30 -rss_limit_mb=4096 \
  -print_final_stats=1 corpus seeds
