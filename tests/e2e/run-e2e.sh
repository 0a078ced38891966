#!/usr/bin/env bash
# Runs the real program against the stand-in update service, the way a user
# would: wait for the window, press Next, watch the installer arrive, close
# the window. Every run has an X server and a loopback network of its own.
#
# usage: run-e2e.sh <scenario> <program> <stand-in> <close-window> <port> <language> <picture dir>
# scenarios: success, missing-installer, quit-during-download, term-during-download,
#            hup-during-download, two-instances,
#            cancel, screenshots, keyboard-complete, keyboard-cancel
#
# Pictures: each page is compared with reference crops in references/ (see
# picture_regions). KESTRUNE_UPDATE_REFERENCES=1 writes the crops of this run
# as the new references instead.
set -euo pipefail

scenario=$1 program=$2 standin=$3 close_window=$4 port=$5
language=${6:-en} shots=${7:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
references=$here/references
source "$here/../support/program-session.sh"

# Two runs at once on the machine's loopback (other build folders run these
# tests too) would find each other's stand-in there.
own_loopback "${BASH_SOURCE[0]}" "$@"

work=$(mktemp -d)
export HOME=$work/home TMPDIR=$work/tmp
mkdir -p "$HOME/.config" "$HOME/Documents" "$TMPDIR" "$work/files"
echo 'XDG_DOCUMENTS_DIR="$HOME/Documents"' > "$HOME/.config/user-dirs.dirs"
installer_name=kestrune-editor-installer.run
installer=$HOME/Documents/Kestrune\ Downloads/$installer_name
served=$work/files/$installer_name

app_pid= standin_pid= atoms_pid= x_pid=
cleanup() {
    [[ -n $app_pid ]] && kill -9 "$app_pid" 2>/dev/null || true
    [[ -n $standin_pid ]] && kill "$standin_pid" 2>/dev/null || true
    [[ -n $atoms_pid ]] && kill "$atoms_pid" 2>/dev/null || true
    local job
    for job in $(jobs -p); do
        [[ $job == "$x_pid" ]] || kill -9 "$job" 2>/dev/null || true
    done
    [[ -n $x_pid ]] && kill "$x_pid" 2>/dev/null || true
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
    if [[ -s $work/program.log ]]; then
        echo "the program wrote:" >&2
        tail -n 60 "$work/program.log" >&2
    fi
    exit 1
}

start_standin() {
    service_answers "$port" && fail "something already answers on port $port"
    "$standin" --port "$port" --folder "$work/files" --installer "$installer_name" "$@" > "$work/standin.log" 2>&1 &
    standin_pid=$!
    wait_for 10 service_answers "$port" || fail "the stand-in service did not start"
}

installer_requests() {
    grep -c "^GET /files/" "$work/standin.log" || true
}

# One look for the program's visible window; every use looks it up again and
# takes only one that still answers.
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
    if [[ -z $atoms_pid ]]; then
        hold_wm_atoms "$close_window" || fail "the window-manager atoms were not created"
    fi
    local locale
    locale=$(locale_of "$language") || fail "unknown language $language"
    env -u LC_ALL -u LC_MESSAGES LANG=$locale "$program" > "$work/program.log" 2>&1 &
    app_pid=$!
    wait_for 30 find_window || fail "no window appeared"
}

press_next() {
    current_window
    click_next "$window" || fail "could not press Next"
}

press_keys() {
    current_window
    # Keys go to the window with the input focus; a window manager would give
    # it to the new window, here the test does.
    xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window" || fail "cannot focus the window"
    local key
    for key in "$@"; do
        xdotool key --clearmodifiers "$key" || fail "could not press $key"
    done
}

# ---- pictures ----------------------------------------------------------------

# Parts of the 640 x 480 window that look the same in every run, as
# name=WIDTHxHEIGHT+X+Y. Sizes, speed, time left, the folder path and the
# buttons under the description stay outside them.
picture_regions() {
    case $1 in
        welcome) echo "header=640x44+0+0 title=592x124+24+92 language=500x51+24+413" ;;
        downloading) echo "title=592x108+24+92" ;;
        finished) echo "title=592x104+24+92" ;;
        failed) echo "title=592x82+24+92" ;;
        cancelled) echo "title=592x100+24+92" ;;
        *) fail "no picture regions for $1" ;;
    esac
}

mismatch=
update_mode() { [[ ${KESTRUNE_UPDATE_REFERENCES:-} == 1 ]]; }

take_screenshot() { # name -> $shots/name-language.png
    current_window
    # xwd reads the window by its id (ImageMagick's import falls back to an
    # interactive grab when the id goes away, and then waits for ever).
    timeout 30 xwd -silent -id "$window" -out "$work/$1.xwd" || return 1
    timeout 60 convert "xwd:$work/$1.xwd" "$shots/$1-$language.png" || return 1
}

same_pixels() { # a.png b.png
    [[ $(compare -metric AE "$1" "$2" null: 2>&1) == 0 ]]
}

# Shoots the window and compares each region with its reference; says what
# differs in $mismatch.
picture_matches() { # page
    local page=$1 region name geometry crop reference diff verdict
    mismatch=
    take_screenshot "$page" || { mismatch="no picture of the window"; return 1; }
    for region in $(picture_regions "$page"); do
        name=${region%%=*} geometry=${region#*=}
        crop=$shots/$page-$language-$name.png
        reference=$references/$page-$language-$name.png
        diff=$shots/$page-$language-$name-diff.png
        convert "$shots/$page-$language.png" -crop "$geometry" +repage -strip "$crop"
        rm -f "$diff"
        update_mode && continue
        if ! verdict=$(bash "$here/compare-picture.sh" "$reference" "$crop" "$diff"); then
            mismatch="the $name of the $page page does not match $reference: $verdict; picture $crop"
            [[ -f $diff ]] && mismatch+=", differences marked in $diff"
            return 1
        fi
    done
}

same_picture_twice() { # page: for new references, the regions have stopped changing
    local page=$1 region name
    picture_matches "$page" || return 1
    for region in $(picture_regions "$page"); do
        cp "$shots/$page-$language-${region%%=*}.png" "$work/previous-${region%%=*}.png"
    done
    sleep 0.5
    picture_matches "$page" || return 1
    for region in $(picture_regions "$page"); do
        name=${region%%=*}
        same_pixels "$work/previous-$name.png" "$shots/$page-$language-$name.png" || return 1
    done
}

expect_picture() { # page [seconds]
    local page=$1 seconds=${2:-30}
    [[ -n $shots ]] || fail "no folder for pictures given"
    mkdir -p "$shots" "$references"
    if update_mode; then
        wait_for "$seconds" same_picture_twice "$page" || fail "the $page page did not settle"
        local region file
        for region in $(picture_regions "$page"); do
            file=$page-$language-${region%%=*}.png
            [[ -f $references/$file ]] && same_pixels "$references/$file" "$shots/$file" && continue
            cp "$shots/$file" "$references/"
            echo "new reference: $references/$file"
        done
        return
    fi
    # Pages paint a moment after they change: look again until the deadline.
    wait_for "$seconds" picture_matches "$page" || fail "$mismatch"
}

# ---- outcomes ----------------------------------------------------------------

installer_complete() {
    [[ -f $installer && -x $installer ]] && cmp -s "$installer" "$served"
}

# Until it is complete the download writes a hidden piece beside the installer.
download_piece_pattern() {
    printf '%s/.%s.part-*' "$(dirname "$installer")" "$(basename "$installer")"
}

download_started() {
    compgen -G "$(download_piece_pattern)" >/dev/null || [[ -s $installer ]]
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

# Keyboard: in reading order the Welcome page has the folder field, its
# browse button, the language selector and Next. The window opens with the
# focus on the folder field (or on no control at all); one Shift+Tab goes
# back round to the last control, Next.
tabs_to_next=(shift+Tab)

# Welcome to Finished with a complete installer; Next pressed by mouse or keys.
download_to_the_end() { # mouse|keys
    start_standin --version 1.0.0 --make-sample 3145728
    start_program
    current_window
    xdotool getwindowgeometry "$window" | grep -q 'Geometry: 640x480' \
        || fail "the window is not 640 x 480: $(xdotool getwindowgeometry "$window")"
    expect_picture welcome
    if [[ $1 == keys ]]; then
        press_keys "${tabs_to_next[@]}" Return
    else
        press_next
    fi
    wait_for 60 installer_complete || fail "the installer did not arrive complete and executable"
    expect_picture finished
    close_and_expect_clean_exit
}

# Cancel in the middle of a slow download: the last page says so and nothing
# is left under the installer's name.
cancel_the_download() { # mouse|keys
    start_standin --version 1.0.0 --make-sample 16777216 --rate 131072
    start_program
    expect_picture welcome
    if [[ $1 == keys ]]; then
        press_keys "${tabs_to_next[@]}" space
    else
        press_next
    fi
    wait_for 30 download_started || fail "the download did not start"
    expect_picture downloading
    if [[ $1 == keys ]]; then
        press_keys Escape
    else
        # Cancel takes Next's place.
        press_next
    fi
    expect_picture cancelled
    [[ ! -e $installer ]] || fail "a cancelled download left a file behind"
    close_and_expect_clean_exit
}

start_x_server || fail "the X server did not start: $(cat "$work/xvfb.log")"

case $scenario in
    success)
        download_to_the_end mouse
        ;;
    cancel)
        cancel_the_download mouse
        ;;
    screenshots)
        # Slow enough for the Downloading page to stay a while.
        start_standin --version 1.0.0 --make-sample 8388608 --rate 1572864
        start_program
        expect_picture welcome
        press_next
        wait_for 30 download_started || fail "the download did not start"
        expect_picture downloading
        wait_for 60 installer_complete || fail "the installer did not arrive complete and executable"
        expect_picture finished
        close_and_expect_clean_exit
        ;;
    missing-installer)
        start_standin --version 1.0.0 --make-sample 1024 --installer-status 404
        start_program
        expect_picture welcome
        press_next
        # A client error is tried four times in all (three retries), then the
        # failure page shows; the picture is the end of the attempts.
        update_mode && { wait_for 60 bash -c "(( \$(grep -c '^GET /files/' '$work/standin.log') >= 4 ))" || fail "fewer than 4 attempts"; }
        expect_picture failed 60
        (($(installer_requests) == 4)) || fail "expected 4 download attempts, the service saw $(installer_requests)"
        [[ ! -e $installer ]] || fail "a file was left for a download that failed"
        close_and_expect_clean_exit
        ;;
    quit-during-download)
        start_standin --version 1.0.0 --make-sample 16777216 --rate 131072
        start_program
        press_next
        piece="$(download_piece_pattern)"
        wait_for 30 bash -c "compgen -G '$piece' >/dev/null" || fail "the download did not start"
        close_and_expect_clean_exit
        # A partial file under the installer's name would pass for the real thing.
        [[ ! -e $installer ]] || fail "quitting left a partial installer behind"
        ! compgen -G "$piece" >/dev/null || fail "quitting left the download's piece behind"
        ;;
    term-during-download|hup-during-download)
        # A logout, `kill` or a closed terminal ends the program as closing its window does.
        signal=${scenario%%-*}
        start_standin --version 1.0.0 --make-sample 16777216 --rate 131072
        start_program
        press_next
        piece="$(download_piece_pattern)"
        wait_for 30 bash -c "compgen -G '$piece' >/dev/null" || fail "the download did not start"
        kill -"${signal^^}" "$app_pid"
        wait_for 30 program_has_ended || fail "the program did not end on SIG${signal^^}"
        [[ ! -e $installer ]] || fail "SIG${signal^^} left a partial installer behind"
        ! compgen -G "$piece" >/dev/null || fail "SIG${signal^^} left the download's piece behind"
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
    keyboard-complete)
        download_to_the_end keys
        ;;
    keyboard-cancel)
        cancel_the_download keys
        ;;
    *)
        fail "unknown scenario $scenario"
        ;;
esac

echo "PASS: $scenario $language"
