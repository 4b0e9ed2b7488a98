#!/usr/bin/env bash
# Runs a disc fuzzer for SECONDS (default 60) on a corpus made of its seeds and the test images.
# Usage: run_disc_fuzz.sh FUZZER [SECONDS]; FUZZER is disc_fuzz (DSK), hfe_fuzz (HFE), ipf_fuzz (IPF)
# or media_route_fuzz (file opening). Exits 77 (skipped) when the fuzzer is not built.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
TESTDATA=${QV_TESTDATA_DIR:-$HERE/../../shared/testdata}
FUZZER=${1:?fuzzer binary}
case "$(basename "$FUZZER")" in
  hfe_fuzz)
    exec "$HERE/run_fuzz.sh" "$FUZZER" "${2:-60}" 1048576 "$HERE"/seeds_hfe/* "$TESTDATA"/floppy/hfe/*.hfe ;;
  ipf_fuzz)
    exec "$HERE/run_fuzz.sh" "$FUZZER" "${2:-60}" 524288 "$HERE"/seeds/ipf/* "$TESTDATA"/floppy/*/*.ipf ;;
  *)
    exec "$HERE/run_fuzz.sh" "$FUZZER" "${2:-60}" 262144 "$HERE"/seeds/* \
      "$TESTDATA"/media/*/*.dsk "$TESTDATA"/media/*/*.cdt "$TESTDATA"/media/*/*.sna \
      "$TESTDATA"/diagnostics/amstrad-diagnostics/*/*.dsk "$TESTDATA"/diagnostics/amstrad-diagnostics/ROMDump/DSK/*.dsk ;;
esac
