#!/usr/bin/env bash
# The real program on a session bus of the test's own: a download shows its
# progress on the launcher and, when it ends while another window is active,
# a desktop notification. dbus-monitor records what the bus carried. The run
# has an X server and a loopback of its own: another program's window on a
# shared display could take the click meant for Next, or the focus.
#
# usage: desktop-e2e.sh <scenario> <program> <stand-in> <close-window> <port> <desktop entry id>
# scenarios: success-in-background, failure-in-background, success-in-front
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/program-session.sh"

scenario=$1 program=$2 standin=$3 close_window=$4 port=$5 entry_id=$6

for tool in dbus-daemon dbus-monitor xmessage Xvfb; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
own_loopback "${BASH_SOURCE[0]}" "$@"

work=$(mktemp -d)
export HOME=$work/home TMPDIR=$work/tmp
mkdir -p "$HOME/.config" "$HOME/Documents" "$TMPDIR" "$work/files"
echo 'XDG_DOCUMENTS_DIR="$HOME/Documents"' > "$HOME/.config/user-dirs.dirs"
installer_name=kestrune-editor-installer.run
installer=$HOME/Documents/Kestrune\ Downloads/$installer_name

app_pid= standin_pid= atoms_pid= bus_pid= monitor_pid= other_pid= x_pid=
cleanup() {
    local pid
    for pid in $app_pid $other_pid $standin_pid $atoms_pid $monitor_pid $bus_pid $x_pid; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [[ -s $work/monitor.log ]] && { echo "the bus carried:" >&2; tail -n 60 "$work/monitor.log" >&2; }
    [[ -s $work/standin.log ]] && { echo "the stand-in service saw:" >&2; tail -n 20 "$work/standin.log" >&2; }
    if [[ -n $app_pid ]] && ! kill -0 "$app_pid" 2>/dev/null; then
        local status=0
        wait "$app_pid" || status=$?
        echo "the program had already ended, with status $status" >&2
        app_pid=
    fi
    [[ -s $work/program.log ]] && { echo "the program wrote:" >&2; tail -n 60 "$work/program.log" >&2; }
    exit 1
}

start_x_server || fail "the X server did not start: $(cat "$work/xvfb.log")"

# A private bus that activates nothing, and a monitor that records everything on it.
cat > "$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$work</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
CONF
dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=3 3> "$work/bus.address" 2>/dev/null &
bus_pid=$!
wait_for 10 test -s "$work/bus.address" || fail "no private bus"
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus.address")
unset XDG_RUNTIME_DIR
dbus-monitor --address "$DBUS_SESSION_BUS_ADDRESS" > "$work/monitor.log" 2>&1 &
monitor_pid=$!
wait_for 10 grep -q NameAcquired "$work/monitor.log" || fail "the monitor did not join the bus"

# Another stand-in on the port would serve other files.
service_answers "$port" && fail "something already answers on port $port"
"$standin" --port "$port" --folder "$work/files" --installer "$installer_name" \
    --version 1.0.0 --make-sample 16777216 --rate 2097152 > "$work/standin.log" 2>&1 &
standin_pid=$!
wait_for 10 service_answers "$port" || fail "the stand-in service did not start"

hold_wm_atoms "$close_window" || fail "the window-manager atoms were not created"
env -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8 "$program" > "$work/program.log" 2>&1 &
app_pid=$!
window=
find_window() { window=$(program_window "$app_pid"); [[ -n $window ]]; }
wait_for 30 find_window || fail "no window appeared"
# Next does nothing until the link has come back; only the program asks for it.
link_answered() { grep -q '^GET /api/link 200' "$work/standin.log"; }
wait_for 30 link_answered || fail "the program never received the download link"
sleep 1
click_next "$window" || fail "could not press Next"
# Until it is complete the download writes a hidden piece beside the installer.
download_started() { compgen -G "$(dirname "$installer")/.$installer_name.part" >/dev/null || [[ -s $installer ]]; }
wait_for 30 download_started || fail "pressing Next did not start the download"

if [[ $scenario == *-in-background ]]; then
    # The user turns to another window while the download runs.
    xmessage -name other-window "another program" &
    other_pid=$!
    other=
    find_other() { other=$(xdotool search --onlyvisible --classname '^other-window$' 2>/dev/null | head -n 1); [[ -n $other ]]; }
    wait_for 20 find_other || fail "the other window did not appear"
    xdotool windowfocus "$other" || fail "could not focus the other window"
    other_has_focus() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$other" ]]; }
    wait_for 10 other_has_focus || fail "the other window did not get the focus"
    if cmp -s "$installer" "$work/files/$installer_name" 2>/dev/null; then
        fail "the download ended before the other window took the focus"
    fi
fi

if [[ $scenario == failure-in-background ]]; then
    # The server goes away in the middle of the download.
    kill "$standin_pid"
    wait "$standin_pid" 2>/dev/null || true
    standin_pid=
fi

launcher_hidden() {
    grep -A 12 'member=Update' "$work/monitor.log" | grep -A 1 '"progress-visible"' | grep -q 'boolean false'
}
notified() { grep -q 'member=Notify' "$work/monitor.log"; }

case $scenario in
    success-in-background)
        wait_for 60 launcher_hidden || fail "the launcher's progress was never hidden"
        notified || fail "no notification for a download that ended in the background"
        grep -A 6 'member=Notify' "$work/monitor.log" | grep -q 'string "Kestrune installer downloaded"' \
            || fail "the notification does not say the installer arrived"
        ;;
    failure-in-background)
        wait_for 60 notified || fail "no notification for a download that failed in the background"
        grep -A 6 'member=Notify' "$work/monitor.log" | grep -q 'string "Kestrune installer download failed"' \
            || fail "the notification does not say the download failed"
        ;;
    success-in-front)
        wait_for 60 launcher_hidden || fail "the launcher's progress was never hidden"
        [[ -f $installer ]] || fail "the launcher's progress was hidden before the installer arrived"
        # A notification goes out before the launcher's end, on the same
        # connection, so it would be in the log by now.
        notified && fail "a notification came while the window was active"
        ;;
esac

[[ $scenario == failure-in-background ]] || grep -q "string \"application://$entry_id.desktop\"" "$work/monitor.log" \
    || fail "the launcher messages do not name application://$entry_id.desktop"

updates=$(grep -c 'member=Update' "$work/monitor.log" || true)
echo "the bus carried $updates launcher messages; the notifications and the last launcher message:"
grep -A 14 'member=Notify' "$work/monitor.log" || true
tac "$work/monitor.log" | sed -n '1,/member=Update/p' | tac
echo "PASS: $scenario"
