#!/usr/bin/env bash
# How corvane-extract spreads over cores: `--all` of every bank of both shared corpora with
# -j1 and with -j8 (wall time, CPU, peak resident memory; medians of RUNS runs, default 3),
# beside the plain library work of bench_baseline_extract on one core, and the CPU of
# --version. The wall-time ratio means something only on idle cores: the load average
# before and after is printed with it.
#   bench/extract/jobs.sh [BUILD_DIR] [RUNS]     (BUILD_DIR: a Release build, build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
runs=${2:-3}
shared=${CORVANE_SHARED_DIR:-../shared}
extract=$build/cli/corvane-extract/corvane-extract
baseline=$build/bench/baseline/bench_baseline_extract
[ -x /usr/bin/time ] || { echo "needs GNU time (apt-get install time)"; exit 2; }
banks=()
for corpus in corpus corpus-2; do
  [ -d "$shared/$corpus/files" ] && banks+=("$shared/$corpus/files"/*)
done
[ ${#banks[@]} -gt 0 ] || { echo "no shared corpus at $shared"; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "wall_seconds cpu_seconds peak_kib", each the median of `runs` runs, the output folder
# emptied before each.
measure() {
  : > "$work/runs"
  for _ in $(seq "$runs"); do
    rm -rf "$work/out"
    /usr/bin/time -f '%e %U %S %M' -o "$work/t" "$@" > /dev/null 2>&1 || true
    tail -n 1 "$work/t" | awk '{printf "%.2f %.2f %d\n", $1, $2 + $3, $4}' >> "$work/runs"
  done
  local m=$(((runs + 1) / 2)) row=()
  for k in 1 2 3; do row+=("$(cut -d' ' -f$k "$work/runs" | sort -n | sed -n "${m}p")"); done
  echo "${row[@]}"
}

echo "${#banks[@]} banks; load average before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
read -r w1 c1 m1 < <(measure "$extract" -q --all -j1 -o "$work/out" "${banks[@]}")
read -r w8 c8 m8 < <(measure "$extract" -q --all -j8 -o "$work/out" "${banks[@]}")
read -r wb cb mb < <(measure "$baseline" --all -o "$work/out" "${banks[@]}")
awk -v w1="$w1" -v c1="$c1" -v m1="$m1" -v w8="$w8" -v c8="$c8" -v m8="$m8" \
  -v wb="$wb" -v cb="$cb" -v mb="$mb" 'BEGIN {
  printf "--all -j1        %6.2f s wall %6.2f s CPU  peak %5.1f MiB\n", w1, c1, m1 / 1024
  printf "--all -j8        %6.2f s wall %6.2f s CPU  peak %5.1f MiB\n", w8, c8, m8 / 1024
  printf "plain baseline   %6.2f s wall %6.2f s CPU  peak %5.1f MiB (one core)\n", wb, cb, mb / 1024
  printf "-j8 against -j1: %.2f x faster in wall time; -j1 CPU against the baseline %.2f x\n",
    (w8 > 0 ? w1 / w8 : 0), (cb > 0 ? c1 / cb : 0)}'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
# GNU time counts in hundredths of a second: a hundred starts at a time.
read -r _ cv _ < <(measure sh -c 'for i in $(seq 100); do "$0" --version; done' "$extract")
read -r _ ct _ < <(measure sh -c 'for i in $(seq 100); do /bin/true; done')
awk -v v="$cv" -v t="$ct" 'BEGIN {
  printf "--version        %.1f ms CPU a start (/bin/true: %.1f ms)\n", v * 10, t * 10}'
