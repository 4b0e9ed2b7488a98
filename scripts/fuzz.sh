#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz) and runs each one named for SECONDS; the
# input of any fault found is kept where the run says (build-fuzz/fuzz/artifacts/<target>/).
# Usage: ./scripts/fuzz.sh [SECONDS] [disc|hfe|ipf|crtc|lister|media|tape|cartridge|sna|basic_tokenize|basic_detokenize|basic_inject|csl|csl_pattern|csl_library|web_request|web_json|web_ramdata|keymap|config|<target>_fuzz ...]
#        (default 600, disc_fuzz and hfe_fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${QV_FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_TO_RUN=${1:-600}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(disc_fuzz hfe_fuzz)
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=ON -DQV_FUZZ=ON \
  -DQV_WERROR=ON -DQV_LTO=OFF >/dev/null
for i in "${!TARGETS[@]}"; do
  case "${TARGETS[$i]}" in
    disc|hfe|ipf|crtc_record|lister|tape|cartridge|sna|basic_tokenize|basic_detokenize|basic_inject|csl|csl_pattern|csl_library|web_request|web_json|web_ramdata|keymap|config) TARGETS[$i]=${TARGETS[$i]}_fuzz ;;
    crtc) TARGETS[$i]=crtc_record_fuzz ;;
    media) TARGETS[$i]=media_route_fuzz ;;
  esac
done
cmake --build "$BUILD" -j "${QV_JOBS:-$(nproc)}" --target "${TARGETS[@]}"
for t in "${TARGETS[@]}"; do
  # A fuzzer with a runner of its own uses it; the disc fuzzers share theirs.
  runner=./fuzz/run_$t.sh
  case "$t" in basic_*) runner=./fuzz/run_basic_fuzz.sh ;; web_*) runner=./fuzz/run_web_fuzz.sh ;; esac
  [ -x "$runner" ] || runner=./fuzz/run_disc_fuzz.sh
  "$runner" "$BUILD/fuzz/$t" "$SECONDS_TO_RUN"
done
