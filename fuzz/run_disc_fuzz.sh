#!/usr/bin/env bash
# Runs a disc fuzzer for SECONDS (default 60) on a corpus made of its seeds and the test images.
# Usage: run_disc_fuzz.sh FUZZER [SECONDS]; FUZZER is disc_fuzz (DSK), hfe_fuzz (HFE) or ipf_fuzz (IPF).
# Exits 77 (skipped) when the fuzzer is not built.
set -euo pipefail
FUZZER=${1:?fuzzer binary}
SECONDS_TO_RUN=${2:-60}
HERE="$(cd "$(dirname "$0")" && pwd)"
SEED_FOLDER=${3:-$HERE/seeds}
TESTDATA=${QV_TESTDATA_DIR:-$HERE/../../shared/testdata}
if [ ! -x "$FUZZER" ]; then
  echo "fuzzer not built ($FUZZER): skipped"
  exit 77
fi
FUZZER=$(cd "$(dirname "$FUZZER")" && pwd)/$(basename "$FUZZER")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/corpus" "$WORK/seeds"
case "$(basename "$FUZZER")" in
  hfe_fuzz)
    SEEDS=("$HERE"/seeds_hfe/* "$TESTDATA"/floppy/hfe/*.hfe)
    MAX_LEN=1048576 ;;
  ipf_fuzz)
    SEEDS=("$HERE"/seeds/ipf/* "$TESTDATA"/floppy/*/*.ipf)
    MAX_LEN=524288 ;;
  *)
    SEEDS=("$HERE"/seeds/* "$TESTDATA"/media/*/*.dsk "$TESTDATA"/media/*/*.cdt "$TESTDATA"/media/*/*.sna
           "$TESTDATA"/diagnostics/amstrad-diagnostics/*/*.dsk
           "$TESTDATA"/diagnostics/amstrad-diagnostics/ROMDump/DSK/*.dsk)
    MAX_LEN=262144 ;;
esac
for f in "${SEEDS[@]}"; do
  [ -f "$f" ] && cp "$f" "$WORK/seeds/" || true
done
cd "$WORK"
"$FUZZER" -max_total_time="$SECONDS_TO_RUN" -max_len="$MAX_LEN" -timeout=20 -rss_limit_mb=4096 \
  -print_final_stats=1 corpus seeds
