#!/usr/bin/env bash
# A bank rebuilt with one sub-sound replaced, against the plain work it cannot do without:
# cp of the bank, plus the encoder alone on the new sound: oggenc for Vorbis, at the bank's
# quality; for PCM, sox reading the new sound and writing its 16-bit samples. Target: the
# rebuild takes at most 2 x (cp + encoder).
#   bench/rebuild/rebuild_vs_cp.sh [BUILD_DIR] [RUNS]   (BUILD_DIR: a Release build)
# Whole processes timed with GNU time (user + system CPU, and wall), the banks and the new
# sound read from the page cache, each command once per round, medians of RUNS rounds
# (default 9); the output folder is emptied before each run.
set -euo pipefail
cd "$(dirname "$0")/../.." && runs_default=9 && . bench/lib.sh
make_banks=$build/bench/rebuild/bench_make_rebuild_banks
bench_needs sox oggenc

"$make_banks" "$work" > /dev/null
# The new sound: 60 seconds of stereo at the banks' rate, so nothing is converted.
sox -n -r 44100 -c 2 -b 16 "$work/new.wav" synth 60 sine 300-900 vol 0.5

# One timed run: "cpu wall" in seconds.
timed() {
  rm -rf "$work/out" && mkdir "$work/out"
  /usr/bin/time -f '%U %S %e' -o "$work/t" "$@" > /dev/null 2>&1
  tail -n 1 "$work/t" | awk '{printf "%.3f %.3f\n", $1 + $2, $3}'
}

# label, bank, index, encoder command
case_of() {
  local label=$1 bank=$2 index=$3; shift 3
  : > "$work/rebuild" && : > "$work/cp" && : > "$work/encoder"
  for _ in $(seq "$runs"); do
    timed "$extract" -q --replace "$index=$work/new.wav" -o "$work/out" "$bank" >> "$work/rebuild"
    timed cp "$bank" "$work/out/" >> "$work/cp"
    timed "$@" >> "$work/encoder"
  done
  local r c e rw cw ew
  r=$(cut -d' ' -f1 "$work/rebuild" | median); rw=$(cut -d' ' -f2 "$work/rebuild" | median)
  c=$(cut -d' ' -f1 "$work/cp" | median); cw=$(cut -d' ' -f2 "$work/cp" | median)
  e=$(cut -d' ' -f1 "$work/encoder" | median); ew=$(cut -d' ' -f2 "$work/encoder" | median)
  awk -v l="$label" -v r="$r" -v c="$c" -v e="$e" -v rw="$rw" -v cw="$cw" -v ew="$ew" 'BEGIN {
    printf "%-34s CPU %.3f s vs cp %.3f + encoder %.3f = %.2f x; wall %.3f vs %.3f + %.3f = %.2f x\n",
      l, r, c, e, (c + e > 0 ? r / (c + e) : 0), rw, cw, ew, (cw + ew > 0 ? rw / (cw + ew) : 0)}'
}

echo "bank sizes: $(du -h "$work/pcm.fsb" | cut -f1) PCM, $(du -h "$work/vorbis.fsb" | cut -f1) Vorbis"
case_of "PCM bank, sub-sound 10 replaced" "$work/pcm.fsb" 10 \
  sox "$work/new.wav" -t s16 "$work/out/new.raw"
case_of "Vorbis bank, sub-sound 5 replaced" "$work/vorbis.fsb" 5 \
  oggenc -Q -q 4 -o "$work/out/new.ogg" "$work/new.wav"
