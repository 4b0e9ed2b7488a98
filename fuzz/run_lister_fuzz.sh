#!/usr/bin/env bash
# Runs the instruction-lister fuzzer for SECONDS (default 30) from an empty corpus.
# Usage: run_lister_fuzz.sh FUZZER [SECONDS]. Exits 77 (skipped) when the fuzzer is not built.
set -euo pipefail
FUZZER=${1:?fuzzer binary}
SECONDS_TO_RUN=${2:-30}
if [ ! -x "$FUZZER" ]; then
  echo "lister fuzzer not built ($FUZZER): skipped"
  exit 77
fi
FUZZER="$(cd "$(dirname "$FUZZER")" && pwd)/$(basename "$FUZZER")"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/corpus"
cd "$WORK"
"$FUZZER" -max_total_time="$SECONDS_TO_RUN" -max_len=64 -timeout=10 -print_final_stats=1 corpus
