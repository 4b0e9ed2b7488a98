#!/usr/bin/env bash
# Runs the tape fuzzer for SECONDS (default 60) from its own seeds and the tapes of the test
# material. Usage: run_tape_fuzz.sh FUZZER [SECONDS]. Exits 77 (skipped) when the fuzzer is not built.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
TESTDATA=${QV_TESTDATA_DIR:-$HERE/../../shared/testdata}
# Tapes may ask for images of up to 256 Mi samples.
exec "$HERE/run_fuzz.sh" "${1:?fuzzer binary}" "${2:-60}" 16384 "$HERE"/seeds_tape/* "$TESTDATA"/media/*/*.cdt \
  "$TESTDATA"/tape/tzx-edge-cases/*.tzx "$TESTDATA"/tape/tzx-edge-cases/*.csw -timeout=30
