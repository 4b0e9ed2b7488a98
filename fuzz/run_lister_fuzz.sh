#!/usr/bin/env bash
# Runs the instruction-lister fuzzer for SECONDS (default 30) from an empty corpus.
# Usage: run_lister_fuzz.sh FUZZER [SECONDS]. Exits 77 (skipped) when the fuzzer is not built.
exec "$(dirname "$0")/run_fuzz.sh" "${1:?fuzzer binary}" "${2:-30}" 64 -timeout=30
