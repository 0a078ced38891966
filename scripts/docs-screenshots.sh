#!/usr/bin/env bash
# Takes the README's pictures of the pages again: Welcome, Downloading (once
# the time left shows), Finished after a complete download and Finished after
# a failed one, in English, Japanese and Simplified Chinese; then the pictures
# of network failures (scripts/network-failure-screenshots.sh). Runs the real
# program under an X server of its own against the stand-in service.
#
# usage: scripts/docs-screenshots.sh [build dir] [output dir]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../tests/support/program-session.sh"
build=$(realpath "${1:-build}")
out=$(realpath -m "${2:-$here/../docs/screenshots}")
program=$build/kestrune-downloader
standin=$build/tools/standin/kestrune-standin
# The program's built-in service address is 127.0.0.1:47110.
port=47110
installer_name=kestrune-editor-installer.run

for file in "$program" "$standin"; do
    [[ -x $file ]] || { echo "$file is missing: build first (cmake --build $build)" >&2; exit 1; }
done

# Other programs on this machine may use the fixed port: where the machine
# allows it, the run gets a loopback of its own, and a /home of its own so the
# pictures show a plain /home/user instead of a temporary folder.
case ${KESTRUNE_DOCS_STAGE:-} in
    '')
        unset KESTRUNE_DOCS_OWN_HOME KESTRUNE_SHOTS_ISOLATED KESTRUNE_DOCS_HOME
        export KESTRUNE_DOCS_STAGE=namespace
        for options in -mn -rmn; do
            if unshare "$options" true 2>/dev/null; then
                exec unshare "$options" bash "${BASH_SOURCE[0]}" "$build" "$out"
            fi
        done
        echo "note: no private network namespace here; sharing the machine's 127.0.0.1:$port" >&2
        export KESTRUNE_DOCS_STAGE=shared
        exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "${BASH_SOURCE[0]}" "$build" "$out"
        ;;
    namespace)
        ip link set lo up
        export KESTRUNE_DOCS_STAGE=private KESTRUNE_SHOTS_ISOLATED=1
        mount -t tmpfs -o mode=755 tmpfs /home 2>/dev/null && export KESTRUNE_DOCS_OWN_HOME=1
        exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "${BASH_SOURCE[0]}" "$build" "$out"
        ;;
esac

work=$(mktemp -d)
standin_pid= app_pid=
cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n $standin_pid ]] && kill "$standin_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out" "$work/files"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

start_standin() { # options...
    wait_for 120 port_is_free "$port" || fail "port $port stays busy"
    rm -f "$work/files/$installer_name"
    "$standin" --port "$port" --folder "$work/files" --installer "$installer_name" --version 1.0.0 "$@" \
        > "$work/standin.log" 2>&1 &
    standin_pid=$!
    wait_for 10 service_answers "$port" || fail "the stand-in service did not start"
}

stop_standin() {
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
    standin_pid=
}

installer_requests() {
    grep -c "^GET /files/" "$work/standin.log" || true
}

find_window() {
    window=$(program_window "$app_pid")
    [[ -n $window ]]
}

# Every run starts from an empty home: /home/user where /home is this run's
# own empty tmpfs, a new temporary folder otherwise.
runs=0
new_home() {
    runs=$((runs + 1))
    if [[ ${KESTRUNE_DOCS_OWN_HOME:-} == 1 && $(findmnt -n -o FSTYPE /home) == tmpfs ]]; then
        home=/home/user
        rm -rf "$home"
    else
        home=$work/home-$runs
    fi
}

start_program() {
    local locale
    locale=$(locale_of "$language") || fail "unknown language $language"
    new_home
    mkdir -p "$home/.config" "$home/Documents"
    echo 'XDG_DOCUMENTS_DIR="$HOME/Documents"' > "$home/.config/user-dirs.dirs"
    installer=$home/Documents/Kestrune\ Downloads/$installer_name
    env -u LC_ALL -u LC_MESSAGES LANG=$locale HOME="$home" "$program" > "$work/program.log" 2>&1 &
    app_pid=$!
    wait_for 30 find_window || fail "no window appeared ($language)"
}

stop_program() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}

press_next() {
    click_next "$window" || fail "could not press Next"
}

shoot() { # file
    # xwd reads the window by its id; ImageMagick's import may wait for a click instead.
    timeout 30 xwd -silent -id "$window" -out "$work/shot.xwd" && timeout 60 convert "xwd:$work/shot.xwd" "$1"
}

same_pixels() { # a.png b.png
    [[ $(compare -metric AE "$1" "$2" null: 2>&1) == 0 ]]
}

# Pages paint a moment after they change: a page counts as drawn once two
# pictures taken half a second apart are the same.
settled() {
    shoot "$work/before.png" || return 1
    sleep 0.5
    shoot "$work/after.png" || return 1
    same_pixels "$work/before.png" "$work/after.png"
}

settled_picture() { # name
    settled || return 1
    cp "$work/after.png" "$out/$1-$language.png"
    echo "wrote $out/$1-$language.png"
}

# The detail line under the progress bar (sizes, then speed and time left).
detail_region=592x28+24+266

detail_width() { # picture: width of the drawn part of the detail line, 0 when empty
    local size
    size=$(convert "$1" -crop "$detail_region" +repage -fuzz 20% -trim -format '%w %h' info: 2>/dev/null) || size="0 0"
    [[ $size == "1 1" ]] && size="0 0"
    echo "${size%% *}"
}

# The speed and with it the time left join the sizes once the speed sampling
# has settled, a few seconds in: the detail line then grows by a good deal.
sizes_width=0
time_left_shown() {
    shoot "$work/downloading.png" || return 1
    local width
    width=$(detail_width "$work/downloading.png")
    ((width > 0)) || return 1
    if ((sizes_width == 0)); then
        sizes_width=$width
        return 1
    fi
    ((width >= sizes_width + 40))
}

download_started() {
    compgen -G "$(dirname "$installer")/.$installer_name.part" >/dev/null || [[ -s $installer ]]
}

installer_complete() {
    [[ -f $installer ]] && cmp -s "$installer" "$work/files/$installer_name"
}

for language in en ja zh; do
    # 48 MiB at 1.5 MiB/s: half a minute on the Downloading page.
    start_standin --make-sample 50331648 --rate 1572864
    start_program
    wait_for 30 settled_picture welcome || fail "the Welcome page did not settle ($language)"
    press_next
    wait_for 30 download_started || fail "the download did not start ($language)"
    sizes_width=0
    wait_for 30 time_left_shown || fail "the Downloading page never showed the time left ($language)"
    cp "$work/downloading.png" "$out/downloading-$language.png"
    echo "wrote $out/downloading-$language.png"
    wait_for 90 installer_complete || fail "the installer did not arrive complete ($language)"
    wait_for 30 settled_picture finished || fail "the Finished page did not settle ($language)"
    stop_program
    stop_standin

    # A missing installer: four attempts in all, a second apart, then the Finished page.
    start_standin --make-sample 1024 --installer-status 404
    start_program
    wait_for 30 settled || fail "the Welcome page did not settle ($language)"
    press_next
    wait_for 60 eval '(($(installer_requests) >= 4))' || fail "fewer than four attempts ($language)"
    sleep 1
    wait_for 30 settled_picture finished-failed || fail "the failed Finished page did not settle ($language)"
    stop_program
    stop_standin
done

new_home
mkdir -p "$home"
KESTRUNE_DOCS_HOME=$home bash "$here/network-failure-screenshots.sh" "$build" "$out"
