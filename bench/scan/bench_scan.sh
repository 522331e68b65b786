#!/bin/sh
# Scanning a file that holds no bank, against reading it: corvane-extract --list on a file of
# random bytes, and cat of the same file to /dev/null, both with the file in the page cache,
# as whole processes. Target: the scan takes at most twice the time of the read, and its
# peak memory does not grow with the file (compared with a file a sixteenth of the size).
#   bench/scan/bench_scan.sh <corvane-extract> [MiB, default 1024] [work folder, default .]
# Needs GNU time (/usr/bin/time). Exit status 1 when a target is missed.
set -eu
extract=$1
mib=${2:-1024}
work=$(mktemp -d "${3:-.}/bench-scan.XXXXXX")
trap 'rm -rf "$work"' EXIT
runs=5

head -c "$((mib * 1024 * 1024))" /dev/urandom >"$work/big.assets"
head -c "$((mib * 1024 * 1024 / 16))" /dev/urandom >"$work/small.assets"
cat "$work/big.assets" >/dev/null

# shellcheck source=bench/wall_median.sh
. "$(dirname "$0")/../wall_median.sh"
peak_kib() {
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}

read_s=$(wall_median cat "$work/big.assets")
scan_s=$(wall_median "$extract" --list "$work/big.assets")
ratio=$(awk "BEGIN { printf \"%.2f\", $scan_s / $read_s }")
small_kib=$(peak_kib "$extract" --list "$work/small.assets")
big_kib=$(peak_kib "$extract" --list "$work/big.assets")
echo "read ${mib} MiB: ${read_s} s; scan: ${scan_s} s; ratio ${ratio} (target 2.00)"
echo "peak memory: ${small_kib} KiB for $((mib / 16)) MiB, ${big_kib} KiB for ${mib} MiB"
fail=0
awk "BEGIN { exit !($ratio <= 2.0) }" || { echo "scan too slow"; fail=1; }
[ "$big_kib" -le $((small_kib + 4096)) ] || { echo "memory grows with the file"; fail=1; }
exit $fail
