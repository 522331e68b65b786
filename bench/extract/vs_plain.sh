#!/usr/bin/env bash
# Whole-process figures of corvane-extract beside the plain work, with GNU time: the median
# of RUNS runs (default 7) of user + system CPU seconds and of peak resident memory.
#   bench/extract/vs_plain.sh [BUILD_DIR] [RUNS]     (BUILD_DIR: a Release build, build/release)
# Pairs:
#   - the first sub-sounds of the shared corpora, and every sub-sound of the longest music
#     bank, against bench_baseline_extract (the libraries alone, one reused buffer, 256 KiB
#     writes; its WAVs hold the same PCM);
#   - a 10-minute PCM bank against cp of the WAV it gives, and the corpus's small PCM banks
#     against cp of the WAVs they give (twenty runs a time, each into an empty folder);
#   - --version against /bin/true;
#   - peak memory of a 10-second and a 10-minute sound, and of --all on banks of 10 and of
#     100 000 sub-sounds.
set -euo pipefail
cd "$(dirname "$0")/../.." && runs_default=7 && . bench/lib.sh

pair() { # label, then two commands separated by --
  local label=$1; shift
  local a=() b=()
  while [ "$1" != "--" ]; do a+=("$1"); shift; done; shift
  b=("$@")
  read -r _ ca ma < <(measure "$work/a" "${a[@]}")
  read -r _ cb mb < <(measure "$work/b" "${b[@]}")
  awk -v l="$label" -v ca="$ca" -v cb="$cb" -v ma="$ma" -v mb="$mb" 'BEGIN {
    printf "%-44s %7.3f s vs %7.3f s CPU = %.2f x   (peak %.1f vs %.1f MiB)\n",
      l, ca, cb, (cb > 0 ? ca / cb : 0), ma / 1024, mb / 1024}'
}

banks=()
for corpus in corpus corpus-2; do
  [ -d "$shared/$corpus/files" ] && banks+=("$shared/$corpus/files"/*)
done
if [ ${#banks[@]} -gt 0 ]; then
  pair "first sub-sounds of the corpora" "$extract" -q -j1 -o "$work/a" "${banks[@]}" \
    -- "$baseline" -o "$work/b" "${banks[@]}"
  # The banks whose first sub-sound is PCM (column 7 of the inventory: its codec).
  pcm=()
  while IFS=$'\t' read -r file _ _ _ _ _ codec _; do
    [[ $codec == PCM* ]] && pcm+=("$shared/corpus/files/$file")
  done < <(tail -n +2 "$shared/corpus/INVENTORY.tsv")
  if [ ${#pcm[@]} -gt 0 ]; then
    "$extract" -q -j1 -o "$work/pcm-wavs" "${pcm[@]}" > /dev/null
    pair "${#pcm[@]} small PCM banks vs cp, 20 x with rm" \
      sh -c 'for i in $(seq 20); do rm -rf "$1"; "$0" -q -j1 -o "$@"; done' "$extract" "$work/a1" "${pcm[@]}" \
      -- sh -c 'for i in $(seq 20); do rm -rf "$0"; mkdir "$0"; cp "$@" "$0"; done' "$work/b1" "$work/pcm-wavs"/*
  fi
  music=$shared/corpus/files/ds_music.fsb
  [ -f "$music" ] && pair "--all of the longest music bank" \
    "$extract" -q -j1 --all -o "$work/a" "$music" -- "$baseline" --all -o "$work/b" "$music"
else
  echo "no shared corpus at $shared: the decoding pairs are left out"
fi

"$build/bench/extract/bench_make_banks" "$work/banks" > /dev/null
"$extract" -q -o "$work/long-wav" "$work/banks/long.fsb" > /dev/null
pair "10-minute PCM bank against cp of its WAV" "$extract" -q -o "$work/a" "$work/banks/long.fsb" \
  -- cp "$work/long-wav/tone" "$work/b-copy"
# GNU time counts in hundredths of a second: a hundred starts at a time, in milliseconds each.
pair "100 x --version against 100 x /bin/true" sh -c 'for i in $(seq 100); do "$0" --version; done' \
  "$extract" -- sh -c 'for i in $(seq 100); do /bin/true; done'

echo "peak memory (MiB):"
for case in "short.fsb" "long.fsb" "--all few.fsb" "--all many.fsb"; do
  set -- $case
  args=("${@:1:$#-1}")
  read -r _ _ mem < <(measure "$work/a" "$extract" -q -j1 "${args[@]}" -o "$work/a" \
    "$work/banks/${*: -1}")
  awk -v c="$case" -v m="$mem" 'BEGIN {printf "  %-16s %.1f\n", c, m / 1024}'
done
