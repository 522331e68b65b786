#!/bin/sh
# Starts the program under a virtual X display and saves its window as docs/screenshot.png.
# Usage: tools/screenshot/take-screenshot.sh [path/to/corvane-audio-extractor] [output.png]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${1:-"$root/build/src/corvane-audio-extractor"}
output=${2:-"$root/docs/screenshot.png"}
if [ ! -x "$program" ]; then
    echo "no program at $program: build first (ninja -C build)" >&2
    exit 1
fi
mkdir -p "$(dirname "$output")"
rm -f "$output"
CORVANE_SCREENSHOT="$output" SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 800x600x24" "$program"
if [ ! -s "$output" ]; then
    echo "the program saved no screenshot" >&2
    exit 1
fi
echo "saved $output"
