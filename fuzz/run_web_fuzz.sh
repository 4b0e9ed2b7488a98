#!/usr/bin/env bash
# Runs a debug-server fuzzer (web_request_fuzz, web_json_fuzz, web_ramdata_fuzz) for SECONDS
# (default 60) on a corpus made of the seed requests.
# Usage: run_web_fuzz.sh FUZZER [SECONDS]. Exits 77 (skipped) when the fuzzer is not built.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
exec "$HERE/run_fuzz.sh" "${1:?fuzzer binary}" "${2:-60}" 20000 "$HERE"/web_seeds/*
