#!/usr/bin/env bash
# Runs the CRTC record fuzzer for SECONDS (default 30).
# Usage: run_crtc_record_fuzz.sh FUZZER [SECONDS]. Exits 77 (skipped) when the fuzzer is not built.
set -euo pipefail
FUZZER=${1:?fuzzer binary}
SECONDS_TO_RUN=${2:-30}
if [ ! -x "$FUZZER" ]; then
  echo "CRTC record fuzzer not built ($FUZZER): skipped"
  exit 77
fi
FUZZER=$(cd "$(dirname "$FUZZER")" && pwd)/$(basename "$FUZZER")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/corpus"
cd "$WORK"
"$FUZZER" -max_total_time="$SECONDS_TO_RUN" -max_len=1400 -len_control=0 -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 corpus
