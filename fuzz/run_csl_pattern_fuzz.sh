#!/usr/bin/env bash
# Runs the script pattern fuzzer for SECONDS (default 30) from its own seeds (subject and
# pattern, at most 96 bytes). Usage: run_csl_pattern_fuzz.sh FUZZER [SECONDS]. Exits 77 (skipped)
# when the fuzzer is not built.
HERE="$(cd "$(dirname "$0")" && pwd)"
exec "$HERE/run_fuzz.sh" "${1:?fuzzer binary}" "${2:-30}" 96 "$HERE"/pattern_seeds/*
