# shellcheck shell=bash disable=SC2034  # sourced: the scripts use what it sets
# The set-up the benchmark scripts share. A script goes to the top of the tree, may set
# `runs_default`, and sources this with its own arguments in place ([BUILD_DIR] [RUNS]):
#     cd "$(dirname "$0")/../.." && runs_default=7 && . bench/lib.sh
# It then has:
#   build, runs          the Release build ($1, default build/release) and the runs of each
#                        measurement ($2, default $runs_default, else 7)
#   shared               the shared corpora (CORVANE_SHARED_DIR, default ../shared)
#   extract, baseline    the build's corvane-extract and bench_baseline_extract
#   work                 a temporary folder, removed when the script ends
#   bench_needs TOOL...  ends the script (status 2) naming a tool that is missing
#   median               the median of the numbers on standard input, one a line
#   measure OUT CMD...   runs CMD `runs` times, the folder OUT emptied before each, and prints
#                        "wall_seconds cpu_seconds peak_kib", each the median (GNU time)
build=${1:-build/release}
runs=${2:-${runs_default:-7}}
shared=${CORVANE_SHARED_DIR:-../shared}
extract=$build/cli/corvane-extract/corvane-extract
baseline=$build/bench/baseline/bench_baseline_extract
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bench_needs() {
  local tool
  for tool in "$@"; do
    command -v "$tool" > /dev/null || { echo "needs $tool"; exit 2; }
  done
}
bench_needs /usr/bin/time

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

measure() {
  local out=$1 k row=()
  shift
  case $out in
  "$work"/*) ;;
  *) echo "measure: the folder to empty, $out, is not in $work" >&2 && exit 2 ;;
  esac
  : > "$work/runs"
  for _ in $(seq "$runs"); do
    rm -rf "$out"
    mkdir -p "$out"
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" > /dev/null 2>&1 || true
    # The last line: GNU time puts a line about a non-zero exit status before it.
    tail -n 1 "$work/time" | awk '{printf "%.3f %.3f %d\n", $1, $2 + $3, $4}' >> "$work/runs"
  done
  for k in 1 2 3; do row+=("$(cut -d' ' -f$k "$work/runs" | median)"); done
  echo "${row[@]}"
}
