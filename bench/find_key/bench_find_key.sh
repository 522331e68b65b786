#!/bin/sh
# Finding a bank's key in a game folder, against reading the folder: corvane-extract
# --find-key over a 200 MiB folder (executables and data of random bytes, a file of random
# strings with the key near its end, read last), and cat of the same files to /dev/null,
# both with the files in the page cache, as whole processes. Target: at most twice the time
# of the read.
#   bench/find_key/bench_find_key.sh <corvane-extract> <bench_make_encrypted_bank> [work folder]
set -eu
extract=$1
make_bank=$2
work=$(mktemp -d "${3:-.}/bench-find-key.XXXXXX")
trap 'rm -rf "$work"' EXIT
runs=5

mkdir -p "$work/game/bin" "$work/game/data"
for i in 1 2 3; do
    head -c $((40 * 1024 * 1024)) /dev/urandom >"$work/game/data/level$i.pak"
done
head -c $((60 * 1024 * 1024)) /dev/urandom >"$work/game/bin/game"
"$make_bank" "$work/music.fsb" "$work/game/bin/zz-audio.so" 20
cat "$work"/game/*/* >/dev/null

# shellcheck source=bench/wall_median.sh
. "$(dirname "$0")/../wall_median.sh"
read_all() { find "$work/game" -type f -exec cat {} + >/dev/null; }

"$extract" -q --list --find-key "$work/game" "$work/music.fsb" 2>&1 >/dev/null | grep -q '^key for ' ||
    { echo "the key was not found"; exit 1; }
read_s=$(wall_median read_all)
find_s=$(wall_median "$extract" -q --list --find-key "$work/game" "$work/music.fsb")
ratio=$(awk "BEGIN { printf \"%.2f\", $find_s / $read_s }")
echo "read 200 MiB: ${read_s} s; --find-key: ${find_s} s; ratio ${ratio} (target 2.00)"
awk "BEGIN { exit !($ratio <= 2.0) }" || { echo "--find-key too slow"; exit 1; }
