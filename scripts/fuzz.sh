#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz) and runs the disc fuzzer, the CRTC
# record fuzzer with crtc as the second argument, or the instruction lister fuzzer with lister.
# Usage: ./scripts/fuzz.sh [SECONDS] [disc|crtc|lister]   (default 600, disc)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${QV_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=ON -DQV_FUZZ=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target disc_fuzz crtc_record_fuzz lister_fuzz
if [ "${2:-disc}" = crtc ]; then
  ./fuzz/run_crtc_record_fuzz.sh "$BUILD/fuzz/crtc_record_fuzz" "${1:-600}"
elif [ "${2:-disc}" = lister ]; then
  ./fuzz/run_lister_fuzz.sh "$BUILD/fuzz/lister_fuzz" "${1:-600}"
else
  ./fuzz/run_disc_fuzz.sh "$BUILD/fuzz/disc_fuzz" "${1:-600}"
fi
