#!/usr/bin/env bash
# Runs the cartridge and binary-file fuzzer for SECONDS (default 30), seeded with the test
# cartridges (first byte 0: the CPR reader) when the third-party material is there.
# Usage: run_cartridge_fuzz.sh FUZZER [SECONDS]. Exits 77 (skipped) when the fuzzer is not built.
set -euo pipefail
FUZZER=${1:?fuzzer binary}
SECONDS_TO_RUN=${2:-30}
HERE="$(cd "$(dirname "$0")" && pwd)"
TESTDATA=${QV_TESTDATA_DIR:-$HERE/../../shared/testdata}
if [ ! -x "$FUZZER" ]; then
  echo "cartridge fuzzer not built ($FUZZER): skipped"
  exit 77
fi
FUZZER=$(cd "$(dirname "$FUZZER")" && pwd)/$(basename "$FUZZER")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/corpus" "$WORK/seeds"
i=0
for f in "$TESTDATA"/plus/cartridges/analog-poc/*.cpr "$TESTDATA"/plus/cartridges/picogx/Basic_Plus_En.cpr; do
  [ -f "$f" ] || continue
  { printf '\000'; cat "$f"; } >"$WORK/seeds/cpr$i"
  i=$((i + 1))
done
cd "$WORK"
"$FUZZER" -max_total_time="$SECONDS_TO_RUN" -max_len=131072 -timeout=20 -rss_limit_mb=4096 \
  -print_final_stats=1 corpus seeds
