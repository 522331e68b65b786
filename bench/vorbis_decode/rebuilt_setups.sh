#!/usr/bin/env bash
# --all of the shared corpus's 24 kHz Vorbis banks (setups of the spliced rules M1/M2) beside
# --all of the 48 kHz builds of the same sounds (stock setups): whole-process CPU (user +
# system, GNU time, median of RUNS runs). A rebuilt setup costing nothing beyond its table
# lookup, the 24 kHz banks cost at most what the 48 kHz ones do.
#   bench/vorbis_decode/rebuilt_setups.sh [BUILD_DIR] [RUNS]    (a Release build, build/release)
set -euo pipefail
cd "$(dirname "$0")/../.." && runs_default=9 && . bench/lib.sh
files=$shared/corpus-2/files
[ -d "$files" ] || { echo "no corpus-2 at $files"; exit 2; }
# The same sub-sounds, of the same lengths, in both builds.
low=(mrush_Build__Mobile__Master_Bank.bank racedemo_Assets__Sounds__FMOD__Banks__Desktop__Cars.bank)
high=(mrush_Build__Desktop__Master_Bank.bank racedemo_Assets__StreamingAssets__Desktop__Cars.bank)

# "median_cpu_seconds pcm_mib" of --all -j1 over the banks named.
run_set() {
  local args=() cpu=()
  for f in "$@"; do args+=("$files/$f"); done
  for _ in $(seq "$runs"); do
    rm -rf "$work/out"
    /usr/bin/time -f '%U %S' -o "$work/t" "$extract" -q --all -j1 -o "$work/out" "${args[@]}" > /dev/null
    cpu+=("$(tail -n 1 "$work/t" | awk '{print $1 + $2}')")
  done
  local mib
  mib=$(du -sb "$work/out" | awk '{print $1 / 1048576}')
  printf '%s\n' "${cpu[@]}" | median | tr '\n' ' '
  echo "$mib"
}

run_set "${low[@]}" > "$work/low"
run_set "${high[@]}" > "$work/high"
read -r cl ml < "$work/low"
read -r ch mh < "$work/high"
awk -v cl="$cl" -v ml="$ml" -v ch="$ch" -v mh="$mh" 'BEGIN {
  printf "24 kHz banks: %.3f s CPU for %.1f MiB of PCM = %.4f s/MiB\n", cl, ml, cl / ml
  printf "48 kHz banks: %.3f s CPU for %.1f MiB of PCM = %.4f s/MiB\n", ch, mh, ch / mh
  printf "24 kHz / 48 kHz: %.2f x the CPU\n", cl / ch }'
