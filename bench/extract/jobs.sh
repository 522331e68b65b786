#!/usr/bin/env bash
# How corvane-extract spreads over cores: `--all` of every bank of both shared corpora with
# -j1 and with -j8 (wall time, CPU, peak resident memory; medians of RUNS runs, default 3),
# beside the plain library work of bench_baseline_extract on one core, and the CPU of
# --version. The wall-time ratio means something only on idle cores: the load average
# before and after is printed with it.
#   bench/extract/jobs.sh [BUILD_DIR] [RUNS]     (BUILD_DIR: a Release build, build/release)
set -euo pipefail
cd "$(dirname "$0")/../.." && runs_default=3 && . bench/lib.sh
banks=()
for corpus in corpus corpus-2; do
  [ -d "$shared/$corpus/files" ] && banks+=("$shared/$corpus/files"/*)
done
[ ${#banks[@]} -gt 0 ] || { echo "no shared corpus at $shared"; exit 2; }
echo "${#banks[@]} banks; load average before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
read -r w1 c1 m1 < <(measure "$work/out" "$extract" -q --all -j1 -o "$work/out" "${banks[@]}")
read -r w8 c8 m8 < <(measure "$work/out" "$extract" -q --all -j8 -o "$work/out" "${banks[@]}")
read -r wb cb mb < <(measure "$work/out" "$baseline" --all -o "$work/out" "${banks[@]}")
awk -v w1="$w1" -v c1="$c1" -v m1="$m1" -v w8="$w8" -v c8="$c8" -v m8="$m8" \
  -v wb="$wb" -v cb="$cb" -v mb="$mb" 'BEGIN {
  printf "--all -j1        %6.2f s wall %6.2f s CPU  peak %5.1f MiB\n", w1, c1, m1 / 1024
  printf "--all -j8        %6.2f s wall %6.2f s CPU  peak %5.1f MiB\n", w8, c8, m8 / 1024
  printf "plain baseline   %6.2f s wall %6.2f s CPU  peak %5.1f MiB (one core)\n", wb, cb, mb / 1024
  printf "-j8 against -j1: %.2f x faster in wall time; -j1 CPU against the baseline %.2f x\n",
    (w8 > 0 ? w1 / w8 : 0), (cb > 0 ? c1 / cb : 0)}'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# Where the threads' time went in one run, from the scheduler's own accounting of each
# thread (/proc/PID/task/TID/schedstat: time on a core, time ready but waiting for one),
# read every 20 ms until the run ends: time ready but waiting is the machine's other load;
# the rest of the workers' time, neither running nor ready, is spent waiting on each other,
# the printer or the disk. On idle cores that last share alone holds -j8 back.
accounting() {
  local jobs=$1 start end pid
  rm -rf "$work/out"
  : > "$work/sched"
  start=$(date +%s%N)
  "$extract" -q --all -j"$jobs" -o "$work/out" "${banks[@]}" > /dev/null 2>&1 &
  pid=$!
  while kill -0 "$pid" 2> /dev/null; do
    for task in /proc/"$pid"/task/*; do
      [ "${task##*/}" = "$pid" ] && continue # the main thread only keeps the lines
      read -r on ready _ < "$task/schedstat" 2> /dev/null && echo "${task##*/} $on $ready"
    done >> "$work/sched"
    sleep 0.02
  done
  wait "$pid" || true
  end=$(date +%s%N)
  awk -v jobs="$jobs" -v wall=$(((end - start) / 1000000)) '
    { on[$1] = $2; ready[$1] = $3 }
    END {
      for (t in on) { n++; o += on[t] / 1e9; r += ready[t] / 1e9 }
      w = wall / 1000; blocked = n * w - o - r
      printf "-j%-2d %d workers, %5.2f s wall: %6.2f s on a core, %5.2f s waiting for one (load),", jobs, n, w, o, r
      printf " %5.2f s waiting on each other or the disk (%.0f %% of their time)\n", blocked, 100 * blocked / (n * w)
    }' "$work/sched"
}
echo "the workers' time, as the scheduler counts it:"
accounting 1
accounting 8
# GNU time counts in hundredths of a second: a hundred starts at a time.
read -r _ cv _ < <(measure "$work/out" sh -c 'for i in $(seq 100); do "$0" --version; done' "$extract")
read -r _ ct _ < <(measure "$work/out" sh -c 'for i in $(seq 100); do /bin/true; done')
awk -v v="$cv" -v t="$ct" 'BEGIN {
  printf "--version        %.1f ms CPU a start (/bin/true: %.1f ms)\n", v * 10, t * 10}'
