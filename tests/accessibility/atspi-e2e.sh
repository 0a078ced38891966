#!/usr/bin/env bash
# The real program read and operated the way a screen reader does: an X
# server, a session bus and the desktop's accessibility bus (the AT-SPI bus
# launcher and registry) of the run's own, the stand-in service on a loopback
# of its own, and atspi-client.py, which finds the program on the bus, checks
# what each page exposes and presses its buttons through AT-SPI.
#
# usage: atspi-e2e.sh <scenario> <language> <program> <stand-in> <close-window> <port>
# scenarios: pages, cancel, escape, language, retry (see atspi-client.py), and
# orca and orca-retry: pages and retry with the Orca screen reader listening
# too, its speech written to its debug log, which must hold what a user needs
# to hear on each page (and each retry said once); how long after each page
# change its title was said is printed.
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../support/program-session.sh"

scenario=$1 language=$2 program=$3 standin=$4 close_window=$5 port=$6
launcher=/usr/libexec/at-spi-bus-launcher

for tool in dbus-daemon Xvfb xdotool "$launcher" /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null \
    || { echo "SKIPPED: libatspi's introspection data (gir1.2-atspi-2.0, python3-gi) is not installed"; exit 77; }
[[ $scenario != orca* ]] || command -v orca >/dev/null || { echo "SKIPPED: orca is not installed"; exit 77; }
isolate "${BASH_SOURCE[0]}" "$@"
session_begin
orca_pid= launcher_pid=
new_home
export HOME=$home

start_x_server

# The accessibility bus comes from the launcher started on the private
# session bus, as a desktop session starts it.
start_private_bus
unset AT_SPI_BUS_ADDRESS
export NO_AT_BRIDGE=1
spawn launcher_pid "$work/launcher.log" "$launcher" --launch-immediately
a11y_bus_address() {
    gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress 2>/dev/null \
        | sed -n "s/^('\(unix:.*\)',)$/\1/p"
}
a11y_bus() { [[ -n $(a11y_bus_address) ]]; }
wait_for 20 a11y_bus || fail "the accessibility bus did not start"

if [[ $scenario == *retry ]]; then
    # Busy, back in 3 s (the client's RETRY_AFTER), on every attempt.
    start_standin --version 1.0.0 --make-sample 1024 --installer-status 503 --retry-after 3
else
    start_standin --version 1.0.0 --make-sample 16777216 --rate 2097152
fi

if [[ $scenario == orca* ]]; then
    # Orca speaks through speech-dispatcher where there is sound; what it
    # would say is in its debug log either way.
    # Orca's log goes through a terminal, to which it writes each line at once
    # (to a file it would only write when it stops).
    spawn orca_pid "$work/orca.out" /usr/bin/python3 "$here/tty-log.py" "$work/orca.debug" \
        orca --replace --debug-file "{tty}" --disable braille --disable mouse-review
    # Orca listens once the registry lists its focus events.
    a11y_address=$(a11y_bus_address)
    orca_on() {
        gdbus call --address "$a11y_address" --dest org.a11y.atspi.Registry --object-path /org/a11y/atspi/registry \
            --method org.a11y.atspi.Registry.GetRegisteredEvents 2>/dev/null | grep -qi "StateChanged:Focused"
    }
    wait_for 30 orca_on || fail "Orca did not start: $(tail -n 5 "$work/orca.out")"
fi

hold_wm_atoms
# The client listens before the program starts, so that it hears the focus go
# into the first page; it presses keys once the window has the keyboard.
export KESTRUNE_WINDOW_FOCUSED=$work/window-focused KESTRUNE_CLIENT_LISTENING=$work/client-listening
spawn client_pid "$work/client.out" /usr/bin/python3 "$here/atspi-client.py" "$scenario" "$language"
wait_for 30 test -e "$KESTRUNE_CLIENT_LISTENING" || { cat "$work/client.out"; fail "the client did not start listening"; }
start_program
# Keys go to the focused window, as they would from the user. The window
# found first can still be replaced while the program starts.
on_window 20 timeout 5 xdotool windowfocus --sync {} || fail "cannot focus the window"
touch "$KESTRUNE_WINDOW_FOCUSED"
client_status=0
reap "$client_pid" || client_status=$?
cat "$work/client.out"
((client_status == 0)) || fail "the screen reader's view was not as expected"

if [[ $scenario == orca* ]]; then
    # What Orca said, in order; each page's essentials must be among it. The
    # Finished page is said once Orca has followed the focus into it.
    speech() { /usr/bin/python3 "$here/atspi-client.py" speech "$work/orca.debug"; }
    spoke() { speech > "$work/speech"; grep -qF "$1" "$work/speech"; }
    mapfile -t phrases < <(/usr/bin/python3 "$here/atspi-client.py" phrases "$language" "$scenario")
    wait_for 30 spoke "${phrases[-1]}" || true
    for phrase in "${phrases[@]}"; do
        spoke "$phrase" || { echo "Orca said:" >&2; speech >&2; fail "Orca never said \"$phrase\""; }
    done
    echo "Orca said:"
    speech
    echo "Each page's title in Orca's speech, after the focus went into the page (as a client on the bus heard it):"
    /usr/bin/python3 "$here/atspi-client.py" delays "$work/orca.debug" "$work/client.out"
    if [[ $scenario == orca-retry ]]; then
        speech > "$work/speech"
        /usr/bin/python3 "$here/atspi-client.py" retries-said "$language" "$work/speech" || fail "Orca did not say each retry once"
    fi
    stop "$orca_pid"
    orca_pid=
fi
