#!/bin/bash
# "Save all sub-sounds…" of the 167-sound bank of the second corpus in the window (shown on the
# X display, with a sound server running) against `corvane-extract --all` of the same bank
# (and with `-j 1`, one worker): whole processes (wall time from bash's microsecond clock, as
# GNU time's 10 ms steps are a fifth of the command line's run), and the window's command alone
# (the steady clock from the button's press until the command returns, its summary reached,
# as bench_window_save prints it), medians of RUNS runs each, the output folder emptied before
# every run on both sides. Target: the command at most twice the command line's time (starting
# and quitting a window alone takes about twice the command line's whole run).
# Usage: bench/window_save/window_save.sh BUILD [BANK] (BUILD: a Release build folder)
#   under X (or `xvfb-run -a bench/window_save/window_save.sh ...`), with PulseAudio running.
set -euo pipefail
export LC_ALL=C # the clock's decimal point
build=${1:?usage: window_save.sh BUILD [BANK]}
root=$(cd "$(dirname "$0")/../.." && pwd)
bank=${2:-$root/../shared/corpus-2/files/bleach_Assets__Plugins__FMOD_Banks__Desktop__VO.assets.bank}
runs=${RUNS:-11}
window=$build/bench/window_save/bench_window_save
cli=$build/cli/corvane-extract/corvane-extract
for program in "$window" "$cli"; do
    [ -x "$program" ] || { echo "no $program: build first" >&2; exit 1; }
done
[ -f "$bank" ] || { echo "no bank at $bank" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "no X display: run under xvfb-run -a" >&2; exit 1; }
if ! pactl info >/dev/null 2>&1; then
    echo "no sound server: start PulseAudio first (pulseaudio --start)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/out

# Seconds of wall time of one run of "$@", the folder emptied first; what it printed is kept
# in $work/printed.
timed() {
    rm -rf "$out" && mkdir "$out"
    local start=$EPOCHREALTIME
    "$@" >"$work/printed" 2>"$work/err" || {
        cat "$work/err" >&2
        exit 1
    }
    local end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

"$window" "$bank" "$out" >/dev/null 2>&1 || true # page cache and font cache warm
for ((i = 0; i < runs; i++)); do
    timed "$window" "$bank" "$out" >>"$work/window"
    sed -n 's/^command: //p' "$work/printed" >>"$work/command"
    files_window=$(find "$out" -type f | wc -l)
    timed "$cli" -q --all -o "$out" "$bank" >>"$work/cli"
    files_cli=$(find "$out" -type f | wc -l)
    timed "$cli" -q --all -j 1 -o "$out" "$bank" >>"$work/cli1"
done
w=$(median <"$work/window")
k=$(median <"$work/command")
c=$(median <"$work/cli")
c1=$(median <"$work/cli1")
echo "bank: $(basename "$bank"), medians of $runs runs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "window, whole process:            $w s ($files_window files)"
echo "window, Save all sub-sounds… alone: $k s"
echo "corvane-extract --all:            $c s ($files_cli files)"
echo "corvane-extract --all -j 1:       $c1 s"
awk -v w="$w" -v k="$k" -v c="$c" -v c1="$c1" 'BEGIN {
    printf "the command against --all: %.2f x (target: at most 2 x); against -j 1: %.2f x\n", k / c, k / c1
    printf "the whole process against --all: %.2f x; against -j 1: %.2f x\n", w / c, w / c1
}'
