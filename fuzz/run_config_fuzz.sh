#!/usr/bin/env bash
# Runs the configuration file fuzzer for SECONDS (default 60) on a corpus made of the seed files;
# the messages of the keys it passes over are not shown.
# Usage: run_config_fuzz.sh FUZZER [SECONDS]. Exits 77 (skipped) when the fuzzer is not built.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
exec "$HERE/run_fuzz.sh" "${1:?fuzzer binary}" "${2:-60}" 20000 -close_fd_mask=3 "$HERE"/config_seeds/*
