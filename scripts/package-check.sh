#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it on this machine, checks the
# installed programs and desktop files as a system would use them, then removes it again and
# checks that nothing of it is left. apt-get needs root: run as root, or as a user who may use
# sudo. Real banks are read from ../shared beside the clone (or $CORVANE_SHARED_DIR) when there.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
bash scripts/setup.sh lintian desktop-file-utils appstream shared-mime-info xdg-utils \
  libfile-mimeinfo-perl bash-completion

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
apt_get() { "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -qq "$@"; }
step() { printf '\n=== %s ===\n' "$*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
jobs=$(nproc)
build=build/package
name=corvane-audio-extractor

step "package build"
# Release, with the hardening flags Debian builds its own packages with.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_WERROR=OFF \
      -DBUILD_TESTING=OFF -DCORVANE_BUILD_BENCH=OFF \
      -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
      -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
rm -f "$build"/*.deb
cmake --build "$build" -j "$jobs" --target package
debs=("$build"/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one .deb in $build, found ${#debs[@]}"
deb=$repo/${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -f "$deb" Package Version Section Depends

step "lintian"
lintian --fail-on error --display-info "$deb"

step "install"
# Files (not folders) the package brings, to check after removal that none is left.
mapfile -t files < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')
cleanup() { apt_get remove --purge "$name" >/dev/null 2>&1 || true; }
trap cleanup EXIT
apt_get install "$deb"

step "installed programs"
got=$(/usr/bin/corvane-extract --version)
[ "$got" = "corvane-extract $version" ] || fail "--version says '$got', the package is $version"
echo "$got"
help=$(/usr/bin/corvane-extract --help)
sed -n 1,2p <<<"$help"
# The window program runs until stopped: it must still be running when the timeout ends it.
status=0
QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy timeout 3 /usr/bin/corvane-audio-extractor || status=$?
[ "$status" -eq 124 ] || fail "the window program ended by itself with status $status"
echo "the window program ran until stopped"

step "desktop files"
desktop-file-validate /usr/share/applications/$name.desktop
metainfo=$(printf '%s\n' "${files[@]}" | grep '^/usr/share/metainfo/.*\.metainfo\.xml$')
appstreamcli validate --no-net "$metainfo"
[ -f /usr/share/mime/audio/x-fsb.xml ] || fail "the MIME database was not updated on install"

step "file types"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"; cleanup' EXIT
expect_type() { # FILE TYPE
  local got
  got=$(xdg-mime query filetype "$1")
  [ "$got" = "$2" ] || fail "xdg-mime says '$got' for $1, expected $2"
  echo "$2: $1"
}
# Small files made here, named so that only their content can tell.
printf 'FSB5\001\000\000\000' > "$tmp/fsb-content"
printf 'RIFF\020\000\000\000FEV FMT ' > "$tmp/bank-content"
expect_type "$tmp/fsb-content" audio/x-fsb
expect_type "$tmp/bank-content" audio/x-fmod-bank
shared=${CORVANE_SHARED_DIR:-$repo/../shared}
fsb=$(find "$shared/corpus/files" -name '*.fsb' -print -quit 2>/dev/null || true)
bank=$(find "$shared/corpus-2/files" -name '*.bank' -print -quit 2>/dev/null || true)
if [ -n "$fsb" ]; then expect_type "$fsb" audio/x-fsb
else echo "skipped: no .fsb in $shared/corpus/files"; fi
if [ -n "$bank" ]; then expect_type "$bank" audio/x-fmod-bank
else echo "skipped: no .bank in $shared/corpus-2/files"; fi
for type in audio/x-fsb audio/x-fmod-bank; do
  got=$(xdg-mime query default "$type")
  [ "$got" = "$name.desktop" ] || fail "xdg-mime opens $type with '$got', expected $name.desktop"
done
echo "both types open with $name.desktop"
if [ -n "$fsb" ]; then
  /usr/bin/corvane-extract -q -o "$tmp/wav" "$fsb"
  [ -n "$(ls -A "$tmp/wav")" ] || fail "the installed corvane-extract wrote nothing for $fsb"
fi

step "bash completion"
# What the installed completion offers for the last word of a command line, run in folder $1.
complete_in() { # DIR WORD...
  (cd "$1" && shift && bash -c 'source /usr/share/bash-completion/bash_completion
      COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      _completion_loader "$1"
      _corvane_extract "$1" "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
      printf "%s\n" "${COMPREPLY[@]}"' complete "$@") | sort
}
# Every option of --help is offered, and nothing else. Option lines start within the first
# eight columns; descriptions, which may name options too, start further in.
from_help=$(/usr/bin/corvane-extract --help | grep -oE '^ {1,8}(-[A-Za-z], )?--[a-z-]+' | tr -d ' ,' |
            sed -E 's/^(-[A-Za-z])(--)/\1\n\2/' | sort -u)
completed=$(complete_in "$tmp" corvane-extract -)
missing=$(comm -23 <(echo "$from_help") <(echo "$completed") | tr '\n' ' ')
[ -z "$missing" ] || fail "options of --help that the completion does not offer: $missing"
extra=$(comm -13 <(echo "$from_help") <(echo "$completed") | tr '\n' ' ')
[ -z "$extra" ] || fail "options the completion offers that --help does not list: $extra"
# Banks and folders, not other files; only folders after -o.
mkdir "$tmp/files" "$tmp/files/game"
touch "$tmp/files/one.fsb" "$tmp/files/two.bank" "$tmp/files/notes.txt"
got=$(complete_in "$tmp/files" corvane-extract "" | tr '\n' ' ')
[ "$got" = "game one.fsb two.bank " ] || fail "bank completion offered '$got'"
got=$(complete_in "$tmp/files" corvane-extract -o "" | tr '\n' ' ')
[ "$got" = "game " ] || fail "completion after -o offered '$got'"
echo "options as in --help; banks and folders completed"

step "removal"
apt_get remove --purge "$name"
left=()
for f in "${files[@]}"; do [ ! -e "$f" ] || left+=("$f"); done
while IFS= read -r f; do left+=("$f"); done < <(find /usr -path /usr/local -prune -o -name '*corvane*' -print)
[ ${#left[@]} -eq 0 ] || fail "left behind: ${left[*]}"
[ ! -e /usr/share/mime/audio/x-fsb.xml ] || fail "the MIME database still has audio/x-fsb"
echo "nothing left in /usr"
echo; echo "Package checks passed."
