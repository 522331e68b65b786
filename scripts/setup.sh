#!/usr/bin/env bash
# Installs what the build needs on Debian 12. apt-get needs root: run this as root, or as a
# user who may use sudo (the script calls sudo only when something is missing). Packages named
# as arguments are installed as well.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev libgl-dev libqt6svg6
  libsdl2-dev libsamplerate0-dev libmpg123-dev libvorbis-dev libogg-dev libflac-dev
  libmp3lame-dev  # the MPEG encoder of the rebuild, loaded at run time
  flac vorbis-tools mpg123  # the tests read the FLAC, Ogg and MP3 exports back with these
  libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev sox
  clang libclang-rt-14-dev clang-format
  xvfb xauth
  dpkg-dev librsvg2-bin  # the package: dependencies read from the binaries, the PNG icon
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
