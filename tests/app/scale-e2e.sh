#!/usr/bin/env bash
# The real program at the desktop's scale, on an X server of its own with the
# settings a desktop publishes: XSETTINGS (xsettingsd) with the whole-number
# Gdk/WindowScalingFactor and Xft/DPI, or only the Xft.dpi resource, and the
# _NET_WORKAREA a window manager sets (JUCE reads the factor only where it
# finds one). The window's 640 x 480 logical pixels must take the physical
# size the desktop asks for, and follow a change of the setting while the
# program runs.
#
# usage: scale-e2e.sh <program> <picture dir>
set -euo pipefail
program=$1 shots=$2 language=en
source "$(dirname "${BASH_SOURCE[0]}")/../support/program-session.sh"

for tool in xsettingsd xprop xdotool Xvfb; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
# The program asks its update service on a fixed port at start-up, which other
# runs use too; a /home of its own makes the pictures show /home/user.
isolate --home "${BASH_SOURCE[0]}" "$@"
session_begin
mkdir -p "$shots"
# Room for a window of 250 %.
start_x_server 2560x1600
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 2560, 1600"

settings_pid=
# desktop_settings FACTOR DPI: what the desktop's settings daemon publishes
# (DPI in XSETTINGS' 1024ths); FACTOR "-" for no daemon at all. A running
# daemon reads its file again on SIGHUP, as when the user moves the slider.
desktop_settings() {
    if [[ $1 == - ]]; then
        stop "$settings_pid"
        settings_pid=
        return
    fi
    printf 'Gdk/WindowScalingFactor %s\nXft/DPI %s\n' "$1" $(($2 * 1024)) > "$work/xsettingsd.conf"
    if [[ -n $settings_pid ]]; then
        local loads
        loads=$(settings_loads)
        kill -HUP "$settings_pid"
        wait_for 10 settings_loaded_after "$loads" || fail "xsettingsd did not read its settings again"
    else
        spawn settings_pid "$work/xsettingsd.log" xsettingsd -c "$work/xsettingsd.conf"
        wait_for 10 grep -q 'Took ownership of selection' "$work/xsettingsd.log" || fail "xsettingsd did not take the settings selection"
    fi
}
settings_loads() { grep -c '^xsettingsd: Loaded' "$work/xsettingsd.log" || true; }
settings_loaded_after() { (($(settings_loads) > $1)); }

# resources DPI: the Xft.dpi resource xrdb would write ("-": none).
resources() {
    if [[ $1 == - ]]; then
        xprop -root -remove RESOURCE_MANAGER
    else
        xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xcursor.size:\t24\nXft.dpi:\t%s\n' "$1")"
    fi
}

size_is() { [[ $(window_size) == "$1" ]]; }

failures=0
check_size() { # name expected
    if wait_for 10 size_is "$2"; then
        echo "ok: $1: $2"
    else
        echo "FAIL: $1: the window is $(window_size), not $2"
        failures=$((failures + 1))
    fi
}

# name | Gdk/WindowScalingFactor ("-": no settings daemon) | Xft/DPI | Xft.dpi resource | window size | picture
cases=(
    "100 %|1|96|-|640x480|welcome-100.png"
    "125 %, as Plasma sets it|1|120|-|800x600|"
    "150 %, as Plasma and GNOME's Xwayland scaling set it|1|144|-|960x720|welcome-150.png"
    "200 %, a whole factor|2|192|-|1280x960"
    "250 %|2|240|-|1600x1200|welcome-250.png"
    "a DPI below the factor changes nothing|2|96|-|1280x960"
    "150 % in the resource alone|-|-|144|960x720"
    "XSETTINGS goes before the resource|1|96|144|640x480"
)

for case in "${cases[@]}"; do
    IFS='|' read -r name factor dpi resource size picture <<< "$case"
    desktop_settings "$factor" "$dpi"
    resources "$resource"
    new_home
    start_program
    check_size "$name" "$size"
    if [[ -n $picture ]]; then
        wait_for 30 settled || fail "$name: the page did not settle"
        cp "$work/settled.png" "$shots/$picture"
    fi
    stop_program
done

# A change while the program runs: the window follows within the check's interval.
desktop_settings 1 96
resources -
new_home
start_program
check_size "before the change" 640x480
for step in "1 144 960x720" "2 240 1600x1200" "1 96 640x480"; do
    read -r factor dpi size <<< "$step"
    desktop_settings "$factor" "$dpi"
    check_size "changed to $factor and $dpi dpi while running" "$size"
done
stop_program

((failures == 0))
