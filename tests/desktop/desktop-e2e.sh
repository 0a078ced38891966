#!/usr/bin/env bash
# The real program on a session bus of the test's own: a download shows its
# progress on the launcher and, when it ends while another window is active,
# a desktop notification. dbus-monitor records what the bus carried. The run
# has an X server and a loopback of its own: another program's window on a
# shared display could take the click meant for Next, or the focus.
#
# usage: desktop-e2e.sh <scenario> <program> <stand-in> <close-window> <port> <desktop entry id>
# scenarios: success-in-background, failure-in-background, success-in-front,
#            open-folder-in-file-manager, open-folder-without-file-manager
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/program-session.sh"

scenario=$1 program=$2 standin=$3 close_window=$4 port=$5 entry_id=$6 language=en

for tool in dbus-daemon dbus-monitor xmessage Xvfb; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
isolate "${BASH_SOURCE[0]}" "$@"
session_begin
start_x_server

# A private bus, and a monitor that records everything on it.
start_private_bus
spawn monitor_pid "$work/monitor.log" dbus-monitor --address "$DBUS_SESSION_BUS_ADDRESS"
wait_for 10 grep -q NameAcquired "$work/monitor.log" || fail "the monitor did not join the bus"

start_standin --version 1.0.0 --make-sample 16777216 --rate 2097152
hold_wm_atoms
new_home

program_environment=()
case $scenario in
    open-folder-in-file-manager)
        # GIO for Python is in the system's Python, not in other interpreters on PATH.
        spawn file_manager_pid "$work/file-manager.log" /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/file-manager-standin.py" "$DBUS_SESSION_BUS_ADDRESS"
        wait_for 10 grep -q ready "$work/file-manager.log" || fail "the stand-in file manager did not join the bus"
        ;;
    open-folder-without-file-manager)
        # The desktop's opener, first on the program's PATH: it writes down what it was given.
        mkdir -p "$work/bin"
        printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s/opened.tmp"\nmv "%s/opened.tmp" "%s/opened"\n' "$work" "$work" "$work" > "$work/bin/xdg-open"
        chmod 755 "$work/bin/xdg-open"
        program_environment=(PATH="$work/bin:$PATH")
        ;;
esac
start_program "${program_environment[@]}"
# Next does nothing until the link has come back; only the program asks for it.
wait_for 30 link_answered || fail "the program never received the download link"
press_until 30 download_started click_next || fail "pressing Next did not start the download"

if [[ $scenario == *-in-background ]]; then
    # The user turns to another window while the download runs.
    spawn other_pid "$work/other-window.log" xmessage -name other-window "another program"
    find_other() { other=$(xdotool search --onlyvisible --classname '^other-window$' 2>> "$work/xtools.log" | head -n 1); [[ -n $other ]]; }
    wait_for 20 find_other || fail "the other window did not appear"
    other_has_focus() { [[ $(xdotool getwindowfocus 2>> "$work/xtools.log") == "$other" ]]; }
    focus_other() {
        find_other && { other_has_focus || xdotool windowfocus "$other" 2>> "$work/xtools.log"; } && other_has_focus
    }
    wait_for 10 focus_other || fail "the other window did not get the focus"
    if cmp -s "$installer" "$work/files/$installer_name" 2>/dev/null; then
        fail "the download ended before the other window took the focus"
    fi
fi

if [[ $scenario == failure-in-background ]]; then
    # The server goes away in the middle of the download.
    stop_standin
fi

launcher_hidden() {
    grep -A 12 'member=Update' "$work/monitor.log" | grep -A 1 '"progress-visible"' | grep -q 'boolean false'
}
notified() { grep -q 'member=Notify' "$work/monitor.log"; }

case $scenario in
    open-folder-*)
        # Open Folder takes Cancel's place once the Finished page shows.
        page_look "$work/downloading-look.png" || fail "no picture of the Downloading page"
        wait_for 60 installer_complete || fail "the installer did not arrive whole"
        finished_shows() { page_look "$work/look-now.png" && ! same_pixels "$work/downloading-look.png" "$work/look-now.png"; }
        wait_for 30 finished_shows || fail "the Finished page did not show"
        installer_uri="file://$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$installer")"
        shown_in_file_manager() { grep -A 3 'member=ShowItems' "$work/monitor.log" | grep -qF "string \"$installer_uri\""; }
        opened_folder() { [[ -f $work/opened && $(cat "$work/opened") == "$(dirname "$installer")" ]]; }
        if [[ $scenario == open-folder-in-file-manager ]]; then
            press_until 30 shown_in_file_manager click_next || fail "Open Folder did not ask the file manager to show $installer_uri"
            [[ -f $work/opened ]] && fail "xdg-open ran although the file manager answered"
            echo "the file manager was asked:"
            grep -A 4 'member=ShowItems' "$work/monitor.log"
        else
            press_until 30 opened_folder click_next || fail "Open Folder did not hand the folder to xdg-open"
            echo "xdg-open was given: $(cat "$work/opened")"
        fi
        echo "PASS: $scenario"
        exit 0
        ;;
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
