#!/usr/bin/env bash
# Sets up what is missing, then builds and runs every test: formatting, the normal build
# with warnings as errors, the Release build users make (with gcc, and with clang and
# warnings as errors), the same tests under address and undefined-behaviour sanitizers,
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
cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"
ctest --preset test -j "$jobs"

# What users build: the README's Release command with the default options, where warnings
# are not fatal; and the same with clang, where they are, so that no compiler's warning
# reaches a user's build unseen.
step "release build (gcc, default options)"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
step "release build (clang, warnings as errors)"
cmake --preset release-clang >/dev/null
cmake --build --preset release-clang -j "$jobs"

step "address and undefined-behaviour sanitizers"
cmake --preset asan -DCORVANE_WERROR=ON >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

step "thread sanitizer (engine)"
cmake --preset tsan -DCORVANE_WERROR=ON >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

if [ -f fuzz/CMakeLists.txt ]; then
  cmake --preset fuzz -DCORVANE_WERROR=ON >/dev/null
  cmake --build --preset fuzz -j "$jobs"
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
