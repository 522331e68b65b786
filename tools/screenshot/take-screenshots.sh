#!/bin/bash
# The screenshots of docs/ as a user sees the window: a virtual X display (Xvfb, 1024x768) with
# a window manager (openbox) and a sound server (PulseAudio, to a null sink), the window driven
# by xdotool and captured with its frame by ImageMagick's import.
# Usage: tools/screenshot/take-screenshots.sh [program] [folder of banks] [docs folder]
# Needs: xvfb openbox xdotool x11-utils pulseaudio pulseaudio-utils imagemagick qt6-gtk-platformtheme
#   gnome-themes-extra (the dark palette comes from GTK's Adwaita-dark, as on a desktop).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${1:-$root/build/release/src/corvane-audio-extractor}
banks=${2:-$root/../shared/corpus-2/files}
docs=${3:-$root/docs}
for tool in Xvfb openbox xdotool xwininfo pulseaudio pactl /usr/bin/import; do
    command -v "$tool" >/dev/null || { echo "missing $tool (see the Needs line)" >&2; exit 1; }
done
[ -x "$program" ] || { echo "no program at $program: build first" >&2; exit 1; }
vo=$banks/bleach_Assets__Plugins__FMOD_Banks__Desktop__VO.assets.bank
music=$banks/aris_sound__alicesound.fsb
mobile=$banks/bleach_Assets__Plugins__FMOD_Banks__Mobile__VO.assets.bank
tracks=$banks/ssreunion_Build__Desktop__ru-music.bank
for bank in "$vo" "$music" "$mobile" "$tracks"; do
    [ -f "$bank" ] || { echo "no bank $bank" >&2; exit 1; }
done
mkdir -p "$docs"

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# A display, a window manager and a sound server of this run's own.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -u "$displayfd" display
export DISPLAY=:$display
export XDG_RUNTIME_DIR=$work/run HOME=$work/home QT_QPA_PLATFORM=xcb
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$HOME"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
pulseaudio -n --daemonize=no --exit-idle-time=-1 --load="module-null-sink sink_name=null" \
    --load=module-native-protocol-unix --load=module-always-sink >"$work/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done

# Starts the program with its arguments and waits for its window; sets $app and $wid.
start() {
    "$program" "$@" >"$work/app.log" 2>&1 &
    app=$!
    wid=$(xdotool search --sync --onlyvisible --name "Corvane Audio Extractor" | head -1)
    sleep 1
}
stop() {
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
}
shot() { /usr/bin/import -window "$wid" -frame "$docs/$1"; echo "saved $docs/$1"; }
# A click at (x, y) of the window's inside, in its own pixels.
click() { xdotool mousemove --window "$wid" "$1" "$2" click "${3:-1}"; sleep 0.3; }

# Where the layout puts things at the window's first size (see MainForm.cpp).
filter=(60 260)
lengthHeader=(241 326)
firstSubSound=(60 341)
firstBank=(60 36)

# The main window: two builds of one game's voice bank and a music bank.
start "$vo" "$mobile" "$music"
shot screenshot.png
click "${firstBank[@]}" 3 # the table's context menu, which lies within the window
sleep 0.5
/usr/bin/import -window root "$work/root.png"
# The window with its frame (a caption bar of 20 pixels here) and the menu beside it.
x=$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {print $4}')
y=$(xwininfo -id "$wid" | awk '/Absolute upper-left Y/ {print $4}')
width=$(xwininfo -id "$wid" | awk '/Width/ {print $2}')
height=$(xwininfo -id "$wid" | awk '/Height/ {print $2}')
/usr/bin/convert "$work/root.png" -crop "$((width + 2))x$((height + 26))+$((x - 1))+$((y - 20))" \
    +repage "$docs/context-menu.png"
echo "saved $docs/context-menu.png"
xdotool key Escape
stop

# The sub-sound list filtered by a name and sorted by length.
start "$vo"
click "${filter[@]}"
xdotool type --delay 40 "Liko"
click "${lengthHeader[@]}"
shot filtered-sorted.png
stop

# Playing: a music track of two and a half minutes chosen, Play pressed, the waveform and the
# position drawn.
start "$tracks"
click "${firstSubSound[@]}"
xdotool key Return
sleep 6
shot player.png
stop

# The dark palette of the desktop (GTK's Adwaita-dark through Qt's GTK platform theme).
QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark start "$vo" "$music"
click "${firstSubSound[@]}"
shot dark-palette.png
stop

# Scale factor 2 on the 1024x768 screen: the window fits it, every button on it.
QT_SCALE_FACTOR=2 start "$vo"
/usr/bin/import -window root "$docs/scale-factor-2.png"
echo "saved $docs/scale-factor-2.png (the whole screen)"
stop
