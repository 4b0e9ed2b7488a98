#!/usr/bin/env bash
# Builds the sanitizer configuration and runs every test, the long Z80 exercisers included.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh test
export QV_LONG_TESTS=${QV_LONG_TESTS:-1}
# Jobs of the builds and of the test run: QV_JOBS, else one per processor.
jobs=${QV_JOBS:-$(nproc)}
# Line tables are all a sanitizer report and a debugger's backtrace need: -g1 compiles a fifth faster
# than full debug information.
flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
# The fuzzers need clang's libFuzzer: built when clang is there, their short runs skip otherwise.
if command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" \
    -DQV_SANITIZE=ON -DQV_FUZZ=ON -DQV_WERROR=ON -DQV_LTO=OFF -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null &&
    cmake --build build-fuzz -j "$jobs" --target disc_fuzz hfe_fuzz crtc_record_fuzz lister_fuzz ipf_fuzz media_route_fuzz \
      basic_tokenize_fuzz basic_detokenize_fuzz basic_inject_fuzz tape_fuzz cartridge_fuzz sna_fuzz csl_fuzz csl_pattern_fuzz csl_library_fuzz \
      web_request_fuzz web_json_fuzz web_ramdata_fuzz keymap_fuzz config_fuzz ||
    echo "fuzzers not built: their short runs will be skipped"
fi
BUILD=${QV_TEST_BUILD_DIR:-build-test}
# No link-time optimisation here: the sanitizer build is for finding faults, and LTO of it costs
# more than the whole test run on a small machine. Warnings are errors in our own checked builds.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" -DQV_SANITIZE=ON -DQV_WERROR=ON -DQV_LTO=OFF >/dev/null
cmake --build "$BUILD" -j "$jobs"
cd "$BUILD"
# A build that found no test (GoogleTest missing) fails here rather than passing empty.
ctest --output-on-failure --no-tests=error -j "$jobs" "$@"
