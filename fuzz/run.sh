#!/bin/sh
# Runs one fuzz target for a bounded time from the seeds kept beside it (fuzz/NAME/seeds,
# written by fuzz/seeds/make_seeds), plus any further seed folders given, and prints how
# many inputs it ran per second.
#   fuzz/run.sh <build folder> <name: bank, codecs, wav, ...> [seconds, default 60]
#       [max input length, default 65536] [seed folder ...]
# The build folder is one configured with CC=clang CXX=clang++ -DCORVANE_BUILD_FUZZ=ON.
# New inputs go to a temporary folder; a crashing input is written to the current folder
# (crash-<sha1>) and the script fails.
set -eu
name=$2
fuzzer=$1/fuzz/$name/fuzz_$name
seconds=${3:-60}
max_len=${4:-65536}
if [ $# -ge 4 ]; then shift 4; else shift $#; fi
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seeds=""
[ -d "$here/$name/seeds" ] && seeds="$here/$name/seeds"
for dir in "$@"; do
    if [ -d "$dir" ]; then
        seeds="$seeds $dir"
    fi
done

# FUZZ_FLAGS: further libFuzzer flags (a later -timeout wins over the default).
# shellcheck disable=SC2086
"$fuzzer" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 -timeout=30 \
    -print_final_stats=1 ${FUZZ_FLAGS:-} "$work" $seeds 2>"$work.log" || {
    cat "$work.log"
    rm -f "$work.log"
    exit 1
}
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work.log")
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work.log")
tail -n 3 "$work.log" | grep -v '^stat::' || true
rm -f "$work.log"
echo "fuzz_$name: $runs inputs in $seconds s, $rate exec/s"
