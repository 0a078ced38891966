#!/usr/bin/env bash
# The real program started from a terminal: without a display it says so in
# one line on standard error and ends with status 1; --help and --version
# answer on standard output and end with status 0, display or not.
#
# usage: no-display.sh <program> <version>
set -uo pipefail
program=$1 version=$2
work=$(mktemp -d)
x_pid=
trap '[[ -n $x_pid ]] && kill "$x_pid" 2>/dev/null; rm -rf "$work"' EXIT
failures=0

# A display number nobody serves: no socket of that number exists.
absent=99
while [[ -e /tmp/.X11-unix/X$absent ]]; do absent=$((absent + 1)); done

# A display of this test's own, for the cases that have one.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
x_pid=$!
for _ in $(seq 200); do grep -q '^[0-9]' "$work/display" 2>/dev/null && break; sleep 0.1; done
present=:$(head -n 1 "$work/display")
[[ $present != : ]] || { echo "FAIL: the test's X server did not start: $(cat "$work/xvfb.log")"; exit 1; }

no_display_line() {
    echo "kestrune-downloader: $1; kestrune-downloader needs a graphical desktop"
}
usage_line="Usage: kestrune-downloader [--help | --version]"

# Fields, separated by ^: name, DISPLAY (- for unset), arguments, status,
# first line of standard output, standard error.
cases=(
    "no DISPLAY^-^^1^^$(no_display_line "cannot open the display: DISPLAY is not set")"
    "empty DISPLAY^^--verbose^1^^$(no_display_line "cannot open the display: DISPLAY is not set")"
    "nobody serves DISPLAY^:$absent^^1^^$(no_display_line "cannot open the display \":$absent\"")"
    "--help without a display^-^--help^0^$usage_line^"
    "--version without a display^-^--version^0^kestrune-downloader $version^"
    "the first of them decides^-^--unknown --version --help^0^kestrune-downloader $version^"
    "-- ends the options^-^-- --help^1^^$(no_display_line "cannot open the display: DISPLAY is not set")"
    "--version with a display opens no window^$present^--version^0^kestrune-downloader $version^"
)

for case in "${cases[@]}"; do
    IFS='^' read -r name display arguments status out err <<< "$case"
    environment=(env -u DISPLAY)
    [[ $display != - ]] && environment=(env DISPLAY="$display")
    # shellcheck disable=SC2086 # the arguments are words
    # A program that hangs is ended: without a display some did.
    timeout -k 5 20 "${environment[@]}" "$program" $arguments > "$work/out" 2> "$work/err"
    got=$?
    # A build with JUCE's debug checks (the sanitizer suite's) prints JUCE's version first.
    sed -i '/^JUCE v[0-9.]*$/d' "$work/err"
    problems=()
    ((got == status)) || problems+=("status $got, not $status")
    [[ $(head -n 1 "$work/out") == "$out" ]] || problems+=("standard output begins \"$(head -n 1 "$work/out")\"")
    if [[ -n $err ]]; then
        [[ $(cat "$work/err") == "$err" && $(wc -l < "$work/err") == 1 ]] || problems+=("standard error: \"$(cat "$work/err")\"")
        [[ -s $work/out ]] && problems+=("it wrote to standard output")
    else
        [[ -s $work/err ]] && problems+=("standard error: \"$(cat "$work/err")\"")
    fi
    if ((${#problems[@]})); then
        echo "FAIL: $name: ${problems[*]}"
        failures=$((failures + 1))
    else
        echo "ok: $name (status $got)"
    fi
done

# The help's lines fit a terminal of 80 columns.
timeout -k 5 20 env -u DISPLAY "$program" --help > "$work/help"
if awk 'length > 80 { exit 1 }' "$work/help"; then
    echo "ok: --help fits 80 columns"
else
    echo "FAIL: a line of --help is longer than 80 columns"
    failures=$((failures + 1))
fi

((failures == 0))
