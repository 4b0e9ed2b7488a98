#!/usr/bin/env bash
# Runs the script library fuzzer for SECONDS (default 30) from its own seeds (table operations and
# an os.date format, at most 512 bytes). Usage: run_csl_library_fuzz.sh FUZZER [SECONDS]. Exits
# 77 (skipped) when the fuzzer is not built.
HERE="$(cd "$(dirname "$0")" && pwd)"
exec "$HERE/run_fuzz.sh" "${1:?fuzzer binary}" "${2:-30}" 512 "$HERE"/library_seeds/*
