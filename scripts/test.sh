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

if [ -f fuzz/bank/CMakeLists.txt ]; then
  step "bank fuzzer"
  cmake --preset fuzz -DCORVANE_WERROR=ON >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  bash fuzz/bank/run.sh build/fuzz "${FUZZ_SECONDS:-60}"
  step "container fuzzer"
  seeds=$(mktemp -d)
  build/fuzz/fuzz/containers/container_seeds "$seeds"
  build/fuzz/fuzz/containers/fuzz_containers -max_total_time="${FUZZ_SECONDS:-60}" \
    -max_len=65536 -malloc_limit_mb=64 -rss_limit_mb=2048 -timeout=10 "$seeds"
  rm -rf "$seeds"
  step "decoder fuzzer"
  build/fuzz/fuzz/codecs/fuzz_codecs -max_total_time="${FUZZ_SECONDS:-60}" -max_len=8192 \
    -rss_limit_mb=2048 -timeout=30
fi
echo; echo "All tests passed."
