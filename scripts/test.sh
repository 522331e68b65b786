#!/usr/bin/env bash
# Sets up what is missing, then builds and runs every test: formatting, the normal build
# with warnings as errors, the same tests under address and undefined-behaviour sanitizers,
# the engine tests under ThreadSanitizer, and the bank and decoder fuzzers for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
jobs=$(nproc)
step() { printf '\n=== %s ===\n' "$*"; }

step "formatting"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

step "build and tests"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON >/dev/null
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"

step "address and undefined-behaviour sanitizers"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=address,undefined \
      -DCORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

step "thread sanitizer (engine)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=thread \
      -DCORVANE_BUILD_GUI=OFF -DCORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target soundengine_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j "$jobs" \
  -R '^(MixerTest|Playback|DummyDevice)'

if [ -f fuzz/CMakeLists.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCORVANE_BUILD_FUZZ=ON -DCORVANE_BUILD_GUI=OFF -DBUILD_TESTING=OFF \
        -DCORVANE_BUILD_BENCH=OFF >/dev/null
  cmake --build build/fuzz -j "$jobs"
  seconds=${FUZZ_SECONDS:-60}
  # Each target: its name under fuzz/, the longest input, further seed folders.
  step "bank fuzzer"
  bash fuzz/run.sh build/fuzz bank "$seconds" 65536 ../shared/corpus/files \
    ../shared/corpus/synth/banks
  step "container fuzzer"
  seeds=$(mktemp -d)
  build/fuzz/fuzz/containers/container_seeds "$seeds"
  FUZZ_FLAGS="-malloc_limit_mb=64 -timeout=10" bash fuzz/run.sh build/fuzz containers \
    "$seconds" 65536 "$seeds"
  rm -rf "$seeds"
  step "decoder fuzzer"
  bash fuzz/run.sh build/fuzz codecs "$seconds" 8192
  step "WAV writer fuzzer"
  bash fuzz/run.sh build/fuzz wav "$seconds" 4096
fi
echo; echo "All tests passed."
