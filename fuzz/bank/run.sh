#!/bin/sh
# Runs the bank fuzzer for a bounded time, seeded with the shared corpus where present.
#   fuzz/bank/run.sh <build folder> [seconds, default 60] [shared folder]
# The build folder is one configured with CC=clang CXX=clang++ -DCORVANE_BUILD_FUZZ=ON.
# New inputs go to a temporary folder; a crashing input is written to the current folder
# (crash-<sha1>) and the script fails.
set -eu
fuzzer=$1/fuzz/bank/fuzz_bank
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
shared=${3:-$here/../../../shared}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seeds=""
for dir in "$shared/corpus/files" "$shared/corpus/synth/banks"; do
    if [ -d "$dir" ]; then
        seeds="$seeds $dir"
    fi
done
[ -n "$seeds" ] || echo "no shared corpus at $shared: starting from an empty corpus"

# Real banks are megabytes; their first 64 KiB hold every header and plenty of data.
# shellcheck disable=SC2086
"$fuzzer" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=30 \
    "$work" $seeds
