#!/usr/bin/env bash
# What --format costs, whole processes side by side with GNU time (user + system CPU and peak
# resident memory, medians of RUNS runs, default 7; each run into an empty folder):
#   - --all --format original of a Vorbis bank against cp of the bank and against --all to WAV
#     (targets: at most 3 x the copy, at most a tenth of the WAV export); the small jobs run
#     twenty times a measurement, each into an empty folder (the last one's moved aside, the
#     same one rename for 57 files as for one; removed outside the measurement), and the same
#     loop around `true` gives what the loop itself costs, so that the ratio of the two
#     processes alone is shown beside the ratio of the loops;
#   - --all --format flac against --all to WAV plus the standard flac tool on those WAVs, at
#     the same compression level (target: at most the sum), and the peak memory of both.
# The Vorbis banks are the largest of the shared corpora, one of few long sounds and one of
# many short ones; the FLAC pair also takes the longest music bank (MPEG).
#   bench/extract/formats.sh [BUILD_DIR] [RUNS]     (BUILD_DIR: a Release build, build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
runs=${2:-7}
shared=${CORVANE_SHARED_DIR:-../shared}
extract=$build/cli/corvane-extract/corvane-extract
for tool in /usr/bin/time /usr/bin/flac; do
  [ -x "$tool" ] || { echo "needs $tool (scripts/setup.sh installs flac; apt-get install time)"; exit 2; }
done
vorbis=("$shared/corpus-2/files/ssreunion_Build__Desktop__ru-music.bank"
  "$shared/corpus-2/files/br25_Desktop__Master.bank")
music=$shared/corpus/files/ds_music.fsb
for bank in "${vorbis[@]}" "$music"; do
  [ -f "$bank" ] || { echo "no shared corpus bank $bank"; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "cpu_seconds peak_kib" of the command, medians of `runs` runs, $work/out emptied before each.
cpu_and_peak() {
  : > "$work/runs"
  for _ in $(seq "$runs"); do
    rm -rf "$work/out"
    mkdir "$work/out"
    /usr/bin/time -f '%U %S %M' -o "$work/t" "$@" > /dev/null 2>&1 || true
    tail -n 1 "$work/t" | awk '{printf "%.3f %d\n", $1 + $2, $3}' >> "$work/runs"
  done
  local m=$(((runs + 1) / 2))
  echo "$(cut -d' ' -f1 "$work/runs" | sort -n | sed -n "${m}p")" \
    "$(cut -d' ' -f2 "$work/runs" | sort -n | sed -n "${m}p")"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
# GNU time counts in hundredths of a second: the small jobs run twenty times a measurement.
loop='mkdir "$0"; for i in $(seq 20); do "$@"; mv "$0" "$0-$i"; mkdir "$0"; done'
read -r idle _ < <(cpu_and_peak sh -c "$loop" "$work/out/t" true)
for bank in "${vorbis[@]}"; do
  name=$(basename "$bank")
  read -r cp _ < <(cpu_and_peak sh -c "$loop" "$work/out/c" cp "$bank" "$work/out/c/")
  read -r orig _ < <(cpu_and_peak sh -c "$loop" "$work/out/o" \
    "$extract" -q -j1 --all --format original -o "$work/out/o" "$bank")
  read -r wav _ < <(cpu_and_peak sh -c "$loop" "$work/out/w" \
    "$extract" -q -j1 --all -o "$work/out/w" "$bank")
  awk -v n="$name" -v c="$cp" -v o="$orig" -v w="$wav" -v t="$idle" 'BEGIN {
    printf "%s, twenty runs each (the loop around true: %.3f s):\n", n, t
    printf "  --format original %6.3f s CPU, cp %6.3f s: %.2f x the copy (target at most 3 x)\n", o, c, (c > 0 ? o / c : 0)
    printf "    the processes alone: %.1f ms against %.1f ms, %.2f x\n", (o - t) * 50, (c - t) * 50, (c > t ? (o - t) / (c - t) : 0)
    printf "  --format wav      %6.3f s CPU: original takes %.3f of it (target at most 0.1)\n", w, (w > 0 ? o / w : 0)}'
done

for bank in "${vorbis[@]}" "$music"; do
  name=$(basename "$bank")
  read -r wav wavPeak < <(cpu_and_peak "$extract" -q -j1 --all -o "$work/out" "$bank")
  read -r flac flacPeak < <(cpu_and_peak "$extract" -q -j1 --all --format flac -o "$work/out" "$bank")
  rm -rf "$work/wavs"
  "$extract" -q -j1 --all -o "$work/wavs" "$bank" > /dev/null
  # The standard tool on the same WAVs, at the level the export uses (5, the tool's default).
  read -r tool _ < <(cpu_and_peak sh -c 'flac -s -f -5 --output-prefix="$0/" "$@"' "$work/out" "$work/wavs"/*)
  awk -v n="$name" -v w="$wav" -v f="$flac" -v t="$tool" -v wp="$wavPeak" -v fp="$flacPeak" 'BEGIN {
    printf "%s:\n", n
    printf "  --format flac %6.3f s CPU; --format wav %6.3f s + flac on its WAVs %6.3f s = %6.3f s: %.2f x the sum (target at most 1)\n", f, w, t, w + t, (w + t > 0 ? f / (w + t) : 0)
    printf "  peak memory: FLAC %.1f MiB, WAV %.1f MiB\n", fp / 1024, wp / 1024}'
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
