#!/usr/bin/env bash
# Sets up what is missing, then builds and runs every test: formatting, the normal build
# with warnings as errors, the Release build users make (with gcc, and with clang and
# warnings as errors), the same tests under address and undefined-behaviour sanitizers,
# the engine tests under ThreadSanitizer, and the bank, container, decoder and WAV writer
# fuzzers for a bounded time each.
#
# The builds and their tests run as lanes side by side, each lane a chain of stages whose
# output goes to build/ci/LANE.log; a lane's log is printed whole when it ends, with the
# time of each of its stages, and the run fails when any lane does. Ninja's load limit keeps
# the lanes together to about one compile a core. The shared corpus is read from
# CORVANE_SHARED_DIR when it is set, else from ../shared beside the clone.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
jobs=$(nproc)
shared=${CORVANE_SHARED_DIR:-$(pwd)/../shared}
fuzz_seconds=${FUZZ_SECONDS:-60}
logs=build/ci
mkdir -p "$logs"
started=$SECONDS

# stage NAME COMMAND...: one step of a lane, timed.
stage() {
  local name=$1 t0=$SECONDS
  shift
  printf '\n=== %s ===\n' "$name"
  "$@"
  printf '=== %s: %d s ===\n' "$name" $((SECONDS - t0))
}
configure() { cmake --preset "$1" -DCORVANE_SHARED_DIR="$shared" "${@:2}" >/dev/null; }
# Each lane's Ninja starts at most half the cores' worth of compiles (five lanes at once would
# otherwise start five times the cores, and the sanitizer builds' compilers are large), and
# none while the load is above the number of cores.
lane_jobs=$(( jobs / 2 > 2 ? jobs / 2 : 2 ))
build() { cmake --build --preset "$1" -- -j "$lane_jobs" -l "$jobs"; }
tests() { ctest --preset "$1" -j "$jobs"; }

lane_test() {
  stage "configure (test)" configure test
  stage "build (test, warnings as errors)" build test
  stage "tests" tests test
}
# What users build: the README's Release command with the default options, where warnings
# are not fatal; and the same with clang, where they are, so that no compiler's warning
# reaches a user's build unseen.
lane_release() {
  stage "configure (release, gcc, default options)" configure release
  stage "build (release, gcc)" build release
  stage "configure (release, clang, warnings as errors)" configure release-clang
  stage "build (release, clang)" build release-clang
}
lane_asan() {
  stage "configure (address and undefined-behaviour sanitizers)" configure asan -DCORVANE_WERROR=ON
  stage "build (asan)" build asan
  stage "tests (asan)" tests asan
}
lane_tsan() {
  stage "configure (thread sanitizer, engine)" configure tsan -DCORVANE_WERROR=ON
  stage "build (tsan)" build tsan
  stage "tests (tsan)" tests tsan
}
# The fuzzers run at once, one core each.
fuzz_bank() {
  bash fuzz/run.sh build/fuzz bank "$fuzz_seconds" 65536 "$shared/corpus/files" \
    "$shared/corpus/synth/banks"
}
fuzz_containers() {
  local seeds
  seeds=$(mktemp -d)
  build/fuzz/fuzz/containers/container_seeds "$seeds"
  FUZZ_FLAGS="-malloc_limit_mb=64 -timeout=10" bash fuzz/run.sh build/fuzz containers \
    "$fuzz_seconds" 65536 "$seeds"
  rm -rf "$seeds"
}
fuzz_encrypted() { bash fuzz/run.sh build/fuzz encrypted "$fuzz_seconds" 65536 fuzz/bank/seeds; }
fuzz_writer() { bash fuzz/run.sh build/fuzz writer "$fuzz_seconds" 65536 fuzz/bank/seeds; }
fuzz_codecs() { bash fuzz/run.sh build/fuzz codecs "$fuzz_seconds" 8192; }
fuzz_wav() { bash fuzz/run.sh build/fuzz wav "$fuzz_seconds" 4096; }
all_fuzzers() {
  local pids=() names=(bank containers encrypted writer codecs wav) failed=0 i
  for i in "${names[@]}"; do
    "fuzz_$i" >"$logs/fuzz-$i.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || failed=1
    printf -- '--- %s fuzzer ---\n' "${names[$i]}"
    cat "$logs/fuzz-${names[$i]}.log"
  done
  return $failed
}
lane_fuzz() {
  [ -f fuzz/CMakeLists.txt ] || return 0
  stage "configure (fuzzers, clang)" configure fuzz -DCORVANE_WERROR=ON
  stage "build (fuzzers)" build fuzz
  stage "fuzzers, $fuzz_seconds s each, at once" all_fuzzers
}

step() { printf '\n=== %s ===\n' "$*"; }
step "formatting"
git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format --dry-run -Werror

lanes=(test release asan tsan fuzz)
declare -A lane_of
for lane in "${lanes[@]}"; do
  ( set -euo pipefail; "lane_$lane" ) >"$logs/$lane.log" 2>&1 &
  lane_of[$!]=$lane
done

failed=()
summary=()
# Print each lane whole as it ends, in the order they end.
while [ ${#lane_of[@]} -gt 0 ]; do
  status=0
  wait -n -p ended "${!lane_of[@]}" || status=$?
  lane=${lane_of[$ended]}
  unset "lane_of[$ended]"
  step "lane $lane ($((SECONDS - started)) s into the run): $([ $status -eq 0 ] && echo passed || echo FAILED)"
  cat "$logs/$lane.log"
  summary+=("$(grep -E '^=== .*: [0-9]+ s ===$' "$logs/$lane.log" | sed "s/^=== /$lane: /; s/ ===\$//" || true)")
  [ $status -eq 0 ] || failed+=("$lane")
done

step "stage times"
printf '%s\n' "${summary[@]}"
echo "whole run: $((SECONDS - started)) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED lanes: ${failed[*]} (logs in $logs/)"
  exit 1
fi
echo; echo "All tests passed."
