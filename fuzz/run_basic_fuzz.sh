#!/usr/bin/env bash
# Runs a BASIC fuzzer (basic_tokenize_fuzz or basic_detokenize_fuzz) for SECONDS (default 60) on a
# corpus made of the seeds and the BASIC listings of the test material.
# Usage: run_basic_fuzz.sh FUZZER [SECONDS]. Exits 77 (skipped) when the fuzzer is not built.
set -euo pipefail
FUZZER=${1:?fuzzer binary}
SECONDS_TO_RUN=${2:-60}
HERE="$(cd "$(dirname "$0")" && pwd)"
TESTDATA=${QV_TESTDATA_DIR:-$HERE/../../shared/testdata}
if [ ! -x "$FUZZER" ]; then
  echo "BASIC fuzzer not built ($FUZZER): skipped"
  exit 77
fi
FUZZER="$(cd "$(dirname "$FUZZER")" && pwd)/$(basename "$FUZZER")"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/corpus" "$WORK/seeds"
cp "$HERE"/basic_seeds/* "$WORK/seeds/"
for f in "$TESTDATA"/media/*/*.bas "$TESTDATA"/z80/z80test/src/*.bas; do
  [ -f "$f" ] && cp "$f" "$WORK/seeds/" || true
done
cd "$WORK"
"$FUZZER" -max_total_time="$SECONDS_TO_RUN" -max_len=70000 -timeout=20 -rss_limit_mb=4096 \
  -print_final_stats=1 corpus seeds
