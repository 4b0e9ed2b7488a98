#!/usr/bin/env bash
# Runs a fuzzer that needs no seeds from an empty corpus for SECONDS, with extra libFuzzer options.
# Usage: run_fuzz_empty_corpus.sh NAME FUZZER SECONDS [OPTION...].
# Exits 77 (skipped) when the fuzzer is not built.
set -euo pipefail
NAME=${1:?fuzzer name}
FUZZER=${2:?fuzzer binary}
SECONDS_TO_RUN=${3:?seconds}
shift 3
if [ ! -x "$FUZZER" ]; then
  echo "$NAME fuzzer not built ($FUZZER): skipped"
  exit 77
fi
FUZZER=$(cd "$(dirname "$FUZZER")" && pwd)/$(basename "$FUZZER")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/corpus"
cd "$WORK"
"$FUZZER" -max_total_time="$SECONDS_TO_RUN" "$@" -print_final_stats=1 corpus
