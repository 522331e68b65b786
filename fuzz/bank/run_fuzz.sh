#!/bin/sh
# Runs the bank fuzzer for a bounded time, seeded with the shared corpus where present.
#   fuzz/bank/run_fuzz.sh <path to fuzz_bank> [seconds, default 60] [shared folder]
# New inputs go to a temporary folder; crashes are written to the current folder.
set -eu
fuzzer=$1
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
shared=${3:-$here/../../../shared}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seeds=""
for dir in "$shared/corpus/files" "$shared/corpus/synth/banks"; do
    [ -d "$dir" ] && seeds="$seeds $dir"
done
[ -n "$seeds" ] || echo "no shared corpus at $shared: starting from an empty corpus"

# Real banks are megabytes; their first 64 KiB hold every header and plenty of data.
# shellcheck disable=SC2086
"$fuzzer" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=30 \
    "$work" $seeds
