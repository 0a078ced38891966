#!/usr/bin/env bash
# The walk of a user on a real Wayland compositor: sway, headless, with the
# program under Xwayland at the output scale given, against the stand-in
# service. Welcome, Next, Downloading, Finished with the complete installer,
# then the window closed by the compositor. A picture of each page goes to
# the picture dir, as the user sees it on the output.
#
# sway refuses to run as root: as root the test makes a throwaway user for
# the session, and removes it at the end; otherwise the session is the
# caller's own.
#
# usage: sway-e2e.sh <scale> <program> <stand-in> <port> <picture dir>
set -euo pipefail
scale=$1 program=$2 standin=$3 port=$4 shots=$5 language=en
source "$(dirname "${BASH_SOURCE[0]}")/../support/program-session.sh"

for tool in sway Xwayland grim swaymsg python3; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
# A /home of its own, so that the pictures show /home/user.
isolate --home "${BASH_SOURCE[0]}" "$@"
session_begin
mkdir -p "$shots"
# The session's user reaches the program, the run's folder and its home.
chmod 755 "$work"
# Pictures are named by the scale in percent.
shot_name=$(awk -v scale="$scale" 'BEGIN { printf "%d", scale * 100 }')

user=$(id -un)
if (($(id -u) == 0)); then
    user=kestrune-sway-$$
    useradd --no-create-home --home-dir "$work/home" --shell /usr/sbin/nologin "$user" || fail "cannot make the session's user"
fi
# sway ends its session on exit (Xwayland and the program with it); what is
# left of a throwaway user's processes is ended one by one, then the user.
end_sway_session() {
    set +e
    [[ -n ${socket:-} ]] && sway exit > /dev/null 2>&1
    [[ -n ${sway_pid:-} ]] && wait_for 10 eval '! kill -0 "$sway_pid" 2>/dev/null'
    if [[ $user != "$(id -un)" ]]; then
        local pid
        for pid in $(pgrep -u "$user"); do kill "$pid" 2>/dev/null; done
        # Until its last process has been reaped, the user cannot go.
        wait_for 30 userdel "$user" 2>/dev/null || echo "note: the session's user $user could not be removed" >&2
    fi
    session_end
}
trap end_sway_session EXIT
as_user() {
    if [[ $user == "$(id -un)" ]]; then "$@"; else runuser -u "$user" -- "$@"; fi
}

runtime=$work/runtime
mkdir -m 700 "$runtime"
chown "$user" "$runtime"
cat > "$work/sway.conf" <<CONF
output HEADLESS-1 resolution 1280x800 scale $scale
xwayland enable
# The window at its own size, as on a desktop that does not tile.
for_window [shell="xwayland"] floating enable
CONF

spawn sway_pid "$work/sway.log" as_user env -i PATH="$PATH" HOME="$work" XDG_RUNTIME_DIR="$runtime" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$work/sway.conf"
sway_socket() { compgen -G "$runtime/sway-ipc.*.sock" | head -n 1; }
wait_for 30 sway_socket > /dev/null || fail "sway did not start"
socket=$(sway_socket)
sway() { as_user env XDG_RUNTIME_DIR="$runtime" SWAYSOCK="$socket" swaymsg "$@"; }
wait_for 30 eval 'sway -t get_outputs | grep -q HEADLESS-1' || fail "sway has no output"

start_standin --version 1.0.0 --make-sample 16777216 --rate 2097152
new_home
chown -R "$user" "$home"
touch "$work/program.log"
mkdir "$work/grim"
chown "$user" "$work/program.log" "$work/grim"
# sway starts Xwayland with the first X client and hands it DISPLAY.
sway exec "env HOME='$home' LANG=$(locale_of en) '$program' > '$work/program.log' 2>&1" > /dev/null

# The program's window as sway has it: "pid x y width height", logical pixels.
window_box() {
    sway -t get_tree | python3 -c '
import json, sys
def walk(node):
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        if child.get("name") == "kestrune-downloader" and child.get("shell") == "xwayland":
            r, w = child["rect"], child["window_rect"]
            print(child["pid"], r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"])
            return True
        if walk(child):
            return True
    return False
sys.exit(0 if walk(json.load(sys.stdin)) else 1)'
}
box=
window_shown() { box=$(window_box) && [[ -n $box ]]; }
wait_for 30 window_shown || fail "no window appeared"
read -r app_pid x y width height <<< "$box"
echo "window: pid $app_pid at $x,$y, $width x $height logical pixels, output scale $scale"
[[ "$width x $height" == "640 x 480" ]] || fail "the window is $width x $height, not 640 x 480"

# A picture of the window as the output shows it (grim scales by the output's scale).
sway_picture() { # the session's user writes it in its own folder
    as_user env XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-1 grim -g "$x,$y ${width}x$height" "$work/grim/$1"
}
# picture NAME [REGION]: once the page, or the part of it in REGION (window
# coordinates; the Downloading page's figures never stand still), has settled.
picture() {
    local settled=0 crop=()
    if [[ -n ${2:-} ]]; then
        local w h rx ry
        IFS='x+' read -r w h rx ry <<< "$2"
        crop=(-crop "$(scaled "$w")x$(scaled "$h")+$(scaled "$rx")+$(scaled "$ry")" +repage)
    fi
    for _ in $(seq 40); do
        sway_picture a.png && sleep 0.5 && sway_picture b.png || continue
        convert "$work/grim/a.png" "${crop[@]}" "$work/a-part.png" && convert "$work/grim/b.png" "${crop[@]}" "$work/b-part.png" || continue
        same_pixels "$work/a-part.png" "$work/b-part.png" && { settled=1; break; }
    done
    ((settled)) || fail "the $1 page did not settle"
    cp "$work/grim/b.png" "$shots/sway-$1-$shot_name.png"
}
scaled() { awk -v n="$1" -v scale="$scale" 'BEGIN { printf "%d", n * scale }'; }

# A click at window coordinates, through Xwayland's test extension: the
# headless output has no pointer device of its own.
xdisplay=$(tr '\0' '\n' < "/proc/$app_pid/environ" | sed -n 's/^DISPLAY=//p')
[[ -n $xdisplay ]] || fail "the program has no DISPLAY"
click() {
    local id
    id=$(as_user env DISPLAY="$xdisplay" xdotool search --pid "$app_pid" --name '^kestrune-downloader$' 2>> "$work/xtools.log" | head -n 1)
    [[ -n $id ]] && as_user env DISPLAY="$xdisplay" xdotool mousemove --window "$id" "$1" "$2" click 1 2>> "$work/xtools.log"
}

wait_for 30 link_answered || fail "the program never received the download link"
picture welcome
# Next at the bottom right, as on any X server.
pressed=0
for _ in $(seq 10); do
    click 574 448 || continue
    wait_for 10 download_started && { pressed=1; break; }
done
((pressed)) || fail "pressing Next did not start the download"
installer_complete && fail "the download ended before its page could be seen"
picture downloading "$page_title_region"
wait_for 60 installer_complete || fail "the installer did not arrive whole"
picture finished

# Closing through the compositor: sway asks the window to close, the program quits.
sway "[pid=$app_pid] kill" > /dev/null
wait_for 20 program_has_ended || fail "the program did not quit when sway closed its window"
app_pid=
echo "ok: Welcome, Downloading and Finished under sway at scale $scale"
