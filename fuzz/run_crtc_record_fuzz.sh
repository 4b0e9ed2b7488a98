#!/usr/bin/env bash
# Runs the CRTC record fuzzer for SECONDS (default 30) from an empty corpus, records at full length
# (a CRTC record, or a Plus ASIC record with its register page and page writes).
# Usage: run_crtc_record_fuzz.sh FUZZER [SECONDS]. Exits 77 (skipped) when the fuzzer is not built.
exec "$(dirname "$0")/run_fuzz.sh" "${1:?fuzzer binary}" "${2:-30}" 2400 -len_control=0
