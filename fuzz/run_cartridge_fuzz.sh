#!/usr/bin/env bash
# Runs the cartridge and binary-file fuzzer for SECONDS (default 30), seeded with the test
# cartridges (first byte 0: the CPR reader) when the third-party material is there.
# Usage: run_cartridge_fuzz.sh FUZZER [SECONDS]. Exits 77 (skipped) when the fuzzer is not built.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
TESTDATA=${QV_TESTDATA_DIR:-$HERE/../../shared/testdata}
SEEDS=$(mktemp -d)
trap 'rm -rf "$SEEDS"' EXIT
i=0
for f in "$TESTDATA"/plus/cartridges/analog-poc/*.cpr "$TESTDATA"/plus/cartridges/picogx/Basic_Plus_En.cpr; do
  [ -f "$f" ] || continue
  { printf '\000'; cat "$f"; } >"$SEEDS/cpr$i"
  i=$((i + 1))
done
"$HERE/run_fuzz.sh" "${1:?fuzzer binary}" "${2:-30}" 131072 "$SEEDS"/*
