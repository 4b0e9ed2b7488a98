#!/usr/bin/env bash
# Runs a libFuzzer target for SECONDS on a corpus made of the given seed files (those missing are
# left out); arguments starting with '-' are libFuzzer options, taken after the defaults. The
# input of a crash, leak or time-out is kept in the folder the run names at its start
# (QV_FUZZ_ARTIFACTS, else artifacts/<target>/ beside the fuzzer).
# Usage: run_fuzz.sh FUZZER SECONDS MAX_LEN [SEED|-OPTION...]. Exits 77 (skipped) when the
# fuzzer is not built.
set -euo pipefail
FUZZER=${1:?fuzzer binary}
SECONDS_TO_RUN=${2:-60}
MAX_LEN=${3:-262144}
shift 3
if [ ! -x "$FUZZER" ]; then
  echo "fuzzer not built ($FUZZER): skipped"
  exit 77
fi
FUZZER="$(cd "$(dirname "$FUZZER")" && pwd)/$(basename "$FUZZER")"
ARTIFACTS=${QV_FUZZ_ARTIFACTS:-$(dirname "$FUZZER")/artifacts/$(basename "$FUZZER")}
mkdir -p "$ARTIFACTS"
ARTIFACTS=$(cd "$ARTIFACTS" && pwd)
echo "$(basename "$FUZZER"): the input of any crash, leak or time-out is kept in $ARTIFACTS/"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/corpus" "$WORK/seeds"
OPTIONS=()
for f in "$@"; do
  case "$f" in
    -*) OPTIONS+=("$f") ;;
    *) [ -f "$f" ] && cp "$f" "$WORK/seeds/" || true ;;
  esac
done
cd "$WORK"
# A fault found exits 1: libFuzzer's own 77 would read as "skipped".
"$FUZZER" -max_total_time="$SECONDS_TO_RUN" -max_len="$MAX_LEN" -timeout=20 -rss_limit_mb=4096 \
  -error_exitcode=1 -timeout_exitcode=1 -print_final_stats=1 -artifact_prefix="$ARTIFACTS/" \
  ${OPTIONS[@]+"${OPTIONS[@]}"} corpus seeds
