#!/usr/bin/env bash
# Runs the snapshot fuzzer for SECONDS (default 60), seeded with the snapshots of the test material
# (as form 0), a few overlays of the machine's own snapshot and blob (forms 1-3), a blob into another
# machine (form 4) and register writes kept by a blob (form 5).
# Usage: run_sna_fuzz.sh FUZZER [SECONDS]. Exits 77 (skipped) when the fuzzer is not built.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
TESTDATA=${QV_TESTDATA_DIR:-$HERE/../../shared/testdata}
SEEDS=$(mktemp -d)
trap 'rm -rf "$SEEDS"' EXIT
n=0
for f in "$TESTDATA"/media/*/*.sna "$TESTDATA"/snapshots/*/*.sna; do
  [ -f "$f" ] || continue
  { printf '\000'; cat "$f"; } > "$SEEDS/sna_$n"
  n=$((n + 1))
done
# Overlays: the configuration, the records, a disc length.
printf '\001\000\000\000\000\002\000' > "$SEEDS/state_param"
printf '\001\040\233\025\000\377\377\377\377' > "$SEEDS/state_records"
printf '\002\000\000\000\000\001\001\001\001' > "$SEEDS/blob_records"
printf '\003\164\013\000\000\000\000\001\000' > "$SEEDS/blob_disc"
# A blob into another machine; register writes inside an instruction, then a blob round trip.
printf '\004\002\002' > "$SEEDS/blob_machine"
printf '\005\007\002\132\000\022\127\023\030\002\000' > "$SEEDS/blob_waiting_writes"
# The core keeps disc and tape images from one input to the next: no per-input leak check.
"$HERE/run_fuzz.sh" "${1:?fuzzer binary}" "${2:-60}" 140000 "$SEEDS"/* -timeout=60 -detect_leaks=0
