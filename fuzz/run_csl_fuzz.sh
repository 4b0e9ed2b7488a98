#!/usr/bin/env bash
# Runs the CSL fuzzer for SECONDS (default 60) from its seeds and the CSL scripts of the test
# material. Usage: run_csl_fuzz.sh FUZZER [SECONDS]. Exits 77 (skipped) when the fuzzer is not built.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
TESTDATA=${QV_TESTDATA_DIR:-$HERE/../../shared/testdata}
exec "$HERE/run_fuzz.sh" "${1:?fuzzer binary}" "${2:-60}" 16384 "$HERE"/csl_seeds/* \
  "$TESTDATA"/crtc/shaker/csl/*/*.CSL
