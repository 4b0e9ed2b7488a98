#!/usr/bin/env bash
# Runs the CRTC record fuzzer for SECONDS (default 30).
# Usage: run_crtc_record_fuzz.sh FUZZER [SECONDS]. Exits 77 (skipped) when the fuzzer is not built.
exec "$(dirname "$0")/run_fuzz_empty_corpus.sh" "CRTC record" "${1:?fuzzer binary}" "${2:-30}" \
  -max_len=1400 -len_control=0 -timeout=20 -rss_limit_mb=4096
