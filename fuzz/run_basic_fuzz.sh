#!/usr/bin/env bash
# Runs a BASIC fuzzer (basic_tokenize_fuzz, basic_detokenize_fuzz or basic_inject_fuzz) for SECONDS
# (default 60) on a corpus made of the seeds and the BASIC listings of the test material.
# Usage: run_basic_fuzz.sh FUZZER [SECONDS]. Exits 77 (skipped) when the fuzzer is not built.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
TESTDATA=${QV_TESTDATA_DIR:-$HERE/../../shared/testdata}
exec "$HERE/run_fuzz.sh" "${1:?fuzzer binary}" "${2:-60}" 70000 "$HERE"/basic_seeds/* \
  "$TESTDATA"/media/*/*.bas "$TESTDATA"/z80/z80test/src/*.bas
