#!/usr/bin/env bash
# Release build, profile-guided, into build/ (or the folder given): an instrumented build in
# <folder>-pgo-train, a short training run of the benchmarks (6128 at the BASIC prompt on every
# CRTC type, a disc game, Plus cartridges with and without sprites, a tape loading), then the optimised build. The profile
# stays in <folder>/pgo-profile and is reused while the sources, build files and compiler are the
# same. Without GCC, or with QV_PGO_OFF=1, a plain Release build. The build holds the programs
# only: no test, and no benchmark unless QV_BENCH=1 (bench/run_all).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build}
train="$out-pgo-train"
jobs=${QV_JOBS:-$(nproc)}
release=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF)
bench=OFF
[ "${QV_BENCH:-0}" = 1 ] && bench=ON

# Configures a build folder only when it is new or was configured with other options: in one
# that is, the build itself runs CMake again when a CMake file changed.
configure() {
  local dir=$1
  shift
  if [ -f "$dir/build.ninja" ] && [ "$(cat "$dir/.qv-configured" 2>/dev/null)" = "$*" ]; then return 0; fi
  rm -f "$dir/.qv-configured"
  cmake -S . -B "$dir" "$@" >/dev/null
  printf '%s\n' "$*" >"$dir/.qv-configured"
}

if [ "${QV_PGO_OFF:-0}" = 1 ] || ! "${CXX:-c++}" -v 2>&1 | grep -q '^gcc version'; then
  configure "$out" "${release[@]}" -DQV_BUILD_BENCH=$bench -DQV_PGO=
  exec cmake --build "$out" -j "$jobs"
fi

profile="$PWD/$out/pgo-profile"
empreinte=$( { "${CXX:-c++}" --version; cmake --version;
               find core bench quorvale-SDL2 CMakeLists.txt scripts/release_build.sh -type f \
                    \( -name '*.cpp' -o -name '*.h' -o -name 'CMakeLists.txt' -o -name '*.map' -o -name '*.sh' \) \
                    -print0 | sort -z | xargs -0 sha256sum; } | sha256sum | cut -d' ' -f1)

if [ "$(cat "$profile/sources.sha256" 2>/dev/null)" != "$empreinte" ]; then
  echo "release_build: training a new profile (sources changed or no profile yet)" >&2
  rm -rf "$profile.new"
  configure "$train" "${release[@]}" -DQV_BUILD_BENCH=ON -DQV_PGO=GENERATE -DQV_PGO_DIR="$profile.new"
  cmake --build "$train" -j "$jobs" --target roads_bench firmware_bench plus_bench plus_sprite_bench fdc_machine_bench
  "$train/bench/roads_bench" 1 >/dev/null
  "$train/bench/firmware_bench" 0.5 >/dev/null
  "$train/bench/plus_bench" 2 >/dev/null
  "$train/bench/plus_sprite_bench" 1 >/dev/null
  "$train/bench/fdc_machine_bench" 1 >/dev/null
  rm -rf "$profile"
  mkdir -p "$out"
  mv "$profile.new" "$profile"
  echo "$empreinte" >"$profile/sources.sha256"
  # The objects built from the old profile are out of date although no source changed.
  if [ -f "$out/build.ninja" ]; then cmake --build "$out" --target clean >/dev/null; fi
fi
configure "$out" "${release[@]}" -DQV_BUILD_BENCH=$bench -DQV_PGO=USE -DQV_PGO_DIR="$profile"
cmake --build "$out" -j "$jobs"
