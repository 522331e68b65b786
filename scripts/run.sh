#!/usr/bin/env bash
# Sets up what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DCORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/release --target corvane-audio-extractor corvane-extract
exec build/release/src/corvane-audio-extractor "$@"
