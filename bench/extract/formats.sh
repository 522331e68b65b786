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
cd "$(dirname "$0")/../.." && runs_default=7 && . bench/lib.sh
bench_needs flac
vorbis=("$shared/corpus-2/files/ssreunion_Build__Desktop__ru-music.bank"
  "$shared/corpus-2/files/br25_Desktop__Master.bank")
music=$shared/corpus/files/ds_music.fsb
for bank in "${vorbis[@]}" "$music"; do
  [ -f "$bank" ] || { echo "no shared corpus bank $bank"; exit 2; }
done
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
# GNU time counts in hundredths of a second: the small jobs run twenty times a measurement.
loop='mkdir "$0"; for i in $(seq 20); do "$@"; mv "$0" "$0-$i"; mkdir "$0"; done'
read -r _ idle _ < <(measure "$work/out" sh -c "$loop" "$work/out/t" true)
for bank in "${vorbis[@]}"; do
  name=$(basename "$bank")
  read -r _ cp _ < <(measure "$work/out" sh -c "$loop" "$work/out/c" cp "$bank" "$work/out/c/")
  read -r _ orig _ < <(measure "$work/out" sh -c "$loop" "$work/out/o" \
    "$extract" -q -j1 --all --format original -o "$work/out/o" "$bank")
  read -r _ wav _ < <(measure "$work/out" sh -c "$loop" "$work/out/w" \
    "$extract" -q -j1 --all -o "$work/out/w" "$bank")
  awk -v n="$name" -v c="$cp" -v o="$orig" -v w="$wav" -v t="$idle" 'BEGIN {
    printf "%s, twenty runs each (the loop around true: %.3f s):\n", n, t
    printf "  --format original %6.3f s CPU, cp %6.3f s: %.2f x the copy (target at most 3 x)\n", o, c, (c > 0 ? o / c : 0)
    printf "    the processes alone: %.1f ms against %.1f ms, %.2f x\n", (o - t) * 50, (c - t) * 50, (c > t ? (o - t) / (c - t) : 0)
    printf "  --format wav      %6.3f s CPU: original takes %.3f of it (target at most 0.1)\n", w, (w > 0 ? o / w : 0)}'
done

for bank in "${vorbis[@]}" "$music"; do
  name=$(basename "$bank")
  read -r _ wav wavPeak < <(measure "$work/out" "$extract" -q -j1 --all -o "$work/out" "$bank")
  read -r _ flac flacPeak < <(measure "$work/out" "$extract" -q -j1 --all --format flac -o "$work/out" "$bank")
  rm -rf "$work/wavs"
  "$extract" -q -j1 --all -o "$work/wavs" "$bank" > /dev/null
  # The standard tool on the same WAVs, at the level the export uses (5, the tool's default).
  read -r _ tool _ < <(measure "$work/out" sh -c 'flac -s -f -5 --output-prefix="$0/" "$@"' "$work/out" "$work/wavs"/*)
  awk -v n="$name" -v w="$wav" -v f="$flac" -v t="$tool" -v wp="$wavPeak" -v fp="$flacPeak" 'BEGIN {
    printf "%s:\n", n
    printf "  --format flac %6.3f s CPU; --format wav %6.3f s + flac on its WAVs %6.3f s = %6.3f s: %.2f x the sum (target at most 1)\n", f, w, t, w + t, (w + t > 0 ? f / (w + t) : 0)
    printf "  peak memory: FLAC %.1f MiB, WAV %.1f MiB\n", fp / 1024, wp / 1024}'
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
