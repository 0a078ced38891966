#!/usr/bin/env bash
# Runs the real program under the current X server against the stand-in
# update service, the way a user would: wait for the window, press Next,
# watch the installer arrive, close the window.
#
# usage: run-e2e.sh <scenario> <program> <stand-in> <close-window> <port> [language] [screenshot dir]
# scenarios: success, missing-installer, quit-during-download, screenshots
set -euo pipefail

scenario=$1 program=$2 standin=$3 close_window=$4 port=$5
language=${6:-en} shots=${7:-}

work=$(mktemp -d)
export HOME=$work/home TMPDIR=$work/tmp
mkdir -p "$HOME/.config" "$HOME/Documents" "$TMPDIR" "$work/files"
echo 'XDG_DOCUMENTS_DIR="$HOME/Documents"' > "$HOME/.config/user-dirs.dirs"
installer_name=kestrune-editor-installer.run
installer=$HOME/Documents/Kestrune\ Downloads/$installer_name
served=$work/files/$installer_name

app_pid= standin_pid= atoms_pid=
cleanup() {
    [[ -n $app_pid ]] && kill -9 "$app_pid" 2>/dev/null || true
    [[ -n $standin_pid ]] && kill "$standin_pid" 2>/dev/null || true
    [[ -n $atoms_pid ]] && kill "$atoms_pid" 2>/dev/null || true
    local job
    for job in $(jobs -p); do kill -9 "$job" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    if [[ -n $app_pid ]] && ! kill -0 "$app_pid" 2>/dev/null; then
        local status=0
        wait "$app_pid" || status=$?
        echo "the program had already ended, with status $status" >&2
        app_pid=
    fi
    if [[ -n $app_pid ]] && command -v gdb >/dev/null; then
        echo "where the program is:" >&2
        gdb -q -batch -p "$app_pid" -ex "thread apply all bt 30" 2>&1 | grep -E '^(Thread|#)' >&2 || true
    fi
    if [[ -s $work/standin.log ]]; then
        echo "the stand-in service saw:" >&2
        tail -n 20 "$work/standin.log" >&2
    fi
    exit 1
}

wait_for() { # seconds, command...
    local deadline=$((SECONDS + $1)); shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

service_answers() {
    curl -fs "http://127.0.0.1:$port/api/version?product=KestruneEditor&platform=linux" >/dev/null
}

start_standin() {
    service_answers && fail "something already answers on port $port"
    "$standin" --port "$port" --folder "$work/files" --installer "$installer_name" "$@" > "$work/standin.log" 2>&1 &
    standin_pid=$!
    wait_for 10 service_answers || fail "the stand-in service did not start"
}

# One look for the program's visible window. Other tests share the X server,
# and under load an id found a moment ago has turned out to be gone: every use
# looks the window up again and takes only one that still answers.
find_window() {
    local candidate
    window=
    for candidate in $(xdotool search --all --onlyvisible --pid "$app_pid" --name '^kestrune-downloader$' 2>/dev/null); do
        if xdotool getwindowgeometry "$candidate" >/dev/null 2>&1; then
            window=$candidate
            return 0
        fi
    done
    return 1
}

current_window() {
    wait_for 10 find_window || fail "the program's window is gone"
}

start_program() {
    # Without a window manager the program could not learn about closing requests.
    if [[ -z $atoms_pid ]]; then
        "$close_window" --hold-atoms &
        atoms_pid=$!
        sleep 0.2
    fi
    case $language in
        en) locale=en_US.UTF-8 ;;
        ja) locale=ja_JP.UTF-8 ;;
        zh) locale=zh_CN.UTF-8 ;;
    esac
    env -u LC_ALL -u LC_MESSAGES LANG=$locale "$program" > "$work/program.log" 2>&1 &
    app_pid=$!
    wait_for 30 find_window || fail "no window appeared"
    # Let the first pages paint.
    sleep 1.5
}

press_next() {
    # The Next button sits at the bottom right of the Welcome page, below the 44-pixel header.
    current_window
    xdotool mousemove --window "$window" 574 448 click 1 || fail "could not press Next"
}

screenshot() {
    [[ -n $shots ]] || return 0
    mkdir -p "$shots"
    current_window
    # xwd reads the window by its id. ImageMagick's import looks the id up in
    # the window tree instead, and when that lookup fails (seen while other
    # tests' windows came and went) it lets the user pick a window: it grabs
    # the X server and waits for a click that never comes.
    timeout 30 xwd -silent -id "$window" -out "$work/$1.xwd" || fail "no picture of the $1 page"
    timeout 60 convert "xwd:$work/$1.xwd" "$shots/$1-$language.png" || fail "cannot convert the picture of the $1 page"
}

installer_complete() {
    [[ -f $installer && -x $installer ]] && cmp -s "$installer" "$served"
}

program_has_ended() {
    ! kill -0 "$app_pid" 2>/dev/null
}

close_and_expect_clean_exit() {
    # On a heavily loaded machine a close request has been seen to go
    # unanswered while the program sat idle, so it gets three, 10 s apart.
    local attempt
    for attempt in 1 2 3; do
        find_window && { "$close_window" "$window" || fail "could not close the window"; }
        wait_for 10 program_has_ended && break
        ((attempt < 3)) || fail "the program did not quit after its window was closed"
    done
    local status=0
    wait "$app_pid" || status=$?
    app_pid=
    ((status == 0)) || fail "the program ended with status $status"
}

case $scenario in
    success)
        start_standin --version 1.0.0 --make-sample 3145728
        start_program
        current_window
        xdotool getwindowgeometry "$window" | grep -q 'Geometry: 640x480' \
            || fail "the window is not 640 x 480: $(xdotool getwindowgeometry "$window")"
        press_next
        wait_for 60 installer_complete || fail "the installer did not arrive complete and executable"
        close_and_expect_clean_exit
        ;;
    screenshots)
        # Slow enough for the Downloading page to show its speed (after three seconds).
        start_standin --version 1.0.0 --make-sample 8388608 --rate 1572864
        start_program
        screenshot welcome
        press_next
        sleep 3.6
        screenshot downloading
        wait_for 60 installer_complete || fail "the installer did not arrive complete and executable"
        sleep 1
        screenshot finished
        close_and_expect_clean_exit
        ;;
    missing-installer)
        start_standin --version 1.0.0 --make-sample 1024 --installer-status 404
        start_program
        press_next
        # Four attempts about a second apart, then the failure page.
        wait_for 30 bash -c "(( \$(grep -c '/files/' '$work/standin.log') >= 4 ))" \
            || fail "expected four attempts; the service saw: $(grep -c '/files/' "$work/standin.log")"
        sleep 1
        [[ ! -e $installer ]] || fail "a file was left for a download that failed"
        kill -0 "$app_pid" || fail "the program ended by itself"
        screenshot failed
        close_and_expect_clean_exit
        ;;
    quit-during-download)
        start_standin --version 1.0.0 --make-sample 16777216 --rate 131072
        start_program
        press_next
        # The download writes a hidden piece beside the installer until it is complete.
        piece="$HOME/Documents/Kestrune Downloads/.$installer_name.part-*"
        wait_for 30 bash -c "compgen -G '$piece' >/dev/null" || fail "the download did not start"
        close_and_expect_clean_exit
        # A partial file under the installer's name would pass for the real thing.
        [[ ! -e $installer ]] || fail "quitting left a partial installer behind"
        ! compgen -G "$piece" >/dev/null || fail "quitting left the download's piece behind"
        ;;
    two-instances)
        start_standin --version 1.0.0 --make-sample 1024
        start_program
        first_pid=$app_pid first_window=$window
        start_program
        [[ $window != "$first_window" ]] || fail "the second launch did not open its own window"
        kill -0 "$first_pid" || fail "the first instance ended when the second started"
        close_and_expect_clean_exit
        app_pid=$first_pid window=$first_window
        close_and_expect_clean_exit
        ;;
    *)
        fail "unknown scenario $scenario"
        ;;
esac

echo "PASS: $scenario $language"
