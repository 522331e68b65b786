# shellcheck shell=sh disable=SC2154  # runs: set by the script that sources it
# The median wall time of a command, for the POSIX benchmark scripts that source it; each
# sets `runs` first.
#   wall_median CMD...   runs CMD `runs` times (its output and status ignored) and prints
#                        the median of the wall times, in seconds
wall_median() {
    for _ in $(seq "$runs"); do
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1 || true
        end=$(date +%s.%N)
        awk "BEGIN { print $end - $start }"
    done | sort -n | sed -n "$(((runs + 1) / 2))p"
}
