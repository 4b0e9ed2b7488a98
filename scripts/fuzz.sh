#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz) and runs the disc fuzzer.
# Usage: ./scripts/fuzz.sh [SECONDS]   (default 600)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${QV_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=ON -DQV_FUZZ=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target disc_fuzz
./fuzz/run_disc_fuzz.sh "$BUILD/fuzz/disc_fuzz" "${1:-600}"
