# The toolkit of every script that drives the real program and the stand-in
# update service (end-to-end, desktop, package, the README's pictures):
# sourced, not run. A script goes through it in this order:
#
#   isolate [--home] "${BASH_SOURCE[0]}" "$@"   a loopback (and a /home) of its own
#   session_begin                                $work, clean-up on exit, fail
#   start_x_server; [start_private_bus]; hold_wm_atoms
#   new_home; start_standin ...; start_program
#   press_until ... ; expect/take pictures ... ; close_program
#
# It reads program, standin, close_window, port and language where a step
# needs them, and keeps the program's pid in app_pid and its window in window.
#
# The machine may be loaded (CI runs these beside a build): windows come late
# and are replaced, a press can land on a window that is going away, an X tool
# (xdotool, xwininfo, xwd) can end with an X error because a window vanished
# while it asked. None of that is a failure by itself: every step looks the
# window up again and tries again until a state is reached or its time is up.
# Every wait is for a state; nothing sleeps for a fixed time and hopes.

installer_name=kestrune-editor-installer.run

# wait_for SECONDS COMMAND...: true as soon as the command is, false when the time is up.
wait_for() {
    local deadline=$((SECONDS + $1)); shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# locale_of LANGUAGE: the locale that starts the program in en, ja or zh (C: no language).
locale_of() {
    case $1 in
        en) echo en_US.UTF-8 ;;
        ja) echo ja_JP.UTF-8 ;;
        zh) echo zh_CN.UTF-8 ;;
        C) echo C.UTF-8 ;;
        *) return 1 ;;
    esac
}

# ---- isolation -----------------------------------------------------------------

# isolate [--home] SCRIPT ARGS...: runs the script again in a network namespace
# of its own (the program asks a fixed port on 127.0.0.1, and other runs on the
# machine use it too) and brings its loopback up there. With --home, also in a
# mount namespace with an empty /home, so that pictures show /home/user.
# Where the machine allows no namespace it says so and carries on.
# KESTRUNE_PRIVATE_NETWORK and KESTRUNE_PRIVATE_HOME are 1 where the run has
# them: only then may it change its routes or mount over its folders.
isolate() {
    local home=0
    [[ $1 == --home ]] && { home=1; shift; }
    if [[ -z ${KESTRUNE_ISOLATED:-} ]]; then
        export KESTRUNE_ISOLATED=1
        unset KESTRUNE_PRIVATE_HOME KESTRUNE_PRIVATE_NETWORK
        local options=(-n -rn)
        ((home)) && options=(-mn -rmn)
        local option
        for option in "${options[@]}"; do
            if unshare "$option" true 2>/dev/null; then
                exec unshare "$option" bash "$@"
            fi
        done
        echo "note: no private network namespace here; sharing the machine's 127.0.0.1" >&2
        return
    fi
    ip link set lo up || { echo "FAIL: cannot bring up the private loopback" >&2; exit 1; }
    export KESTRUNE_PRIVATE_NETWORK=1
    # A route out, as a computer on a network has: the program's network
    # monitor then says online, as it does on the user's desktop.
    ip route add default dev lo 2>/dev/null || true
    if ((home)) && mount -t tmpfs -o mode=755 tmpfs /home 2>/dev/null; then
        export KESTRUNE_PRIVATE_HOME=1
    fi
}

# ---- the session: its folder, its processes, clean-up and failure ---------------

# session_begin: a folder for this run ($work, with a TMPDIR inside) and the
# clean-up of every process started through spawn when the script ends.
session_begin() {
    work=$(mktemp -d)
    mkdir -p "$work/tmp" "$work/files"
    export TMPDIR=$work/tmp
    session_pids=() homes=0
    app_pid= window= standin_pid= atoms_pid= x_pid=
    trap session_end EXIT
}

session_end() {
    [[ -n $app_pid ]] && kill -9 "$app_pid" 2>/dev/null || true
    local index
    # Latest first; the X server, started early, goes last.
    for ((index = ${#session_pids[@]} - 1; index >= 0; index--)); do
        kill "${session_pids[index]}" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
    return 0
}

# spawn VARIABLE LOG COMMAND...: starts the command in the background with its
# output in LOG, its pid in VARIABLE, and ends it with the session.
spawn() {
    local variable=$1 log=$2; shift 2
    "$@" > "$log" 2>&1 &
    printf -v "$variable" %s $!
    session_pids+=($!)
}

# reap PID: waits for a spawned process that has ended or was told to; its
# status is the process's.
reap() {
    local pid=$1 status=0 kept=() other
    wait "$pid" 2>/dev/null || status=$?
    for other in "${session_pids[@]}"; do
        [[ $other == "$pid" ]] || kept+=("$other")
    done
    session_pids=("${kept[@]}")
    return "$status"
}

# stop PID: ends a spawned process and waits for it.
stop() {
    [[ -n $1 ]] || return 0
    kill "$1" 2>/dev/null || true
    reap "$1" || true
}

# fail MESSAGE: says what failed and what the program, the stand-in and the
# other helpers left in their logs, then ends the script.
fail() {
    echo "FAIL: $*" >&2
    [[ -n ${work:-} ]] || exit 1
    if [[ -n $app_pid ]] && ! kill -0 "$app_pid" 2>/dev/null; then
        local status=0
        reap "$app_pid" || status=$?
        echo "the program had already ended, with status $status" >&2
        app_pid=
    fi
    if [[ -n $app_pid ]] && command -v gdb >/dev/null; then
        echo "where the program is:" >&2
        gdb -q -batch -p "$app_pid" -ex "thread apply all bt 30" 2>&1 | grep -E '^(Thread|#)' >&2 || true
    fi
    local log lines
    for log in "$work"/*.log; do
        [[ -s $log ]] || continue
        lines=60
        [[ $log == */standin*.log || $log == */xtools.log ]] && lines=20
        echo "$(basename "$log" .log) wrote:" >&2
        tail -n "$lines" "$log" >&2
    done
    exit 1
}

# ---- the X server --------------------------------------------------------------

# start_x_server [WIDTHxHEIGHT]: an X server of this run's own, so that
# nothing else draws over the window, takes the focus or moves the pointer,
# and the pictures always have the same depth. Sets DISPLAY.
start_x_server() {
    Xvfb -displayfd 3 -screen 0 "${1:-1280x1024}x24" -nolisten tcp -noreset 3> "$work/display" 2> "$work/xvfb.log" &
    x_pid=$!
    session_pids+=($!)
    wait_for 20 grep -q '^[0-9]' "$work/display" || fail "the X server did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=:$(head -n 1 "$work/display")
}

# hold_wm_atoms: without a window manager the program could not learn about
# closing requests; close-window creates the atoms one would and holds them
# until it is ended.
hold_wm_atoms() {
    spawn atoms_pid "$work/atoms" "$close_window" --hold-atoms
    wait_for 10 grep -qs ready "$work/atoms" || fail "the window-manager atoms were not created"
}

# ---- the session bus -----------------------------------------------------------

# start_private_bus: a session bus of this run's own, which activates no
# services, so nothing on the machine answers in a service's place. Sets
# DBUS_SESSION_BUS_ADDRESS and bus_pid; unsets XDG_RUNTIME_DIR, through which
# a client would find the machine's own bus.
start_private_bus() {
    cat > "$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$work</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
CONF
    spawn bus_pid "$work/bus.log" dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=3 3> "$work/bus.address"
    wait_for 10 grep -q '^unix:.*guid=' "$work/bus.address" || fail "no private bus"
    export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus.address")
    unset XDG_RUNTIME_DIR
}

# ---- home, stand-in, program ---------------------------------------------------

# new_home: an empty home for the next program, with its Documents folder;
# /home/user where this run has a /home of its own. Sets home and installer.
new_home() {
    if [[ ${KESTRUNE_PRIVATE_HOME:-} == 1 ]]; then
        home=/home/user
        rm -rf "$home"
    else
        homes=$((homes + 1))
        home=$work/home-$homes
    fi
    mkdir -p "$home/.config" "$home/Documents"
    echo 'XDG_DOCUMENTS_DIR="$HOME/Documents"' > "$home/.config/user-dirs.dirs"
    installer=$home/Documents/Kestrune\ Downloads/$installer_name
}

# service_answers PORT [SCHEME]: something on 127.0.0.1:PORT answers the version request.
service_answers() {
    curl -fsk "${2:-http}://127.0.0.1:$1/api/version?product=KestruneEditor&platform=linux" -o /dev/null
}

# port_is_free PORT: nothing listens on it (a stand-in that just ended may still).
port_is_free() { ! ss -ltn "sport = :$1" | grep -q LISTEN; }

# start_standin OPTIONS...: the stand-in on $port serving $work/files, its
# requests in $work/standin.log. Another service on the port would answer in
# its place, so the port must be free.
start_standin() {
    start_standin_on "$port" standin "$@"
    standin_pid=$last_standin_pid
}

# start_standin_on PORT NAME OPTIONS...: another stand-in, logging to $work/NAME.log.
start_standin_on() {
    local on=$1 name=$2; shift 2
    wait_for 60 port_is_free "$on" || fail "something else listens on port $on"
    local scheme=http
    [[ " $* " == *" --tls-cert "* ]] && scheme=https
    spawn last_standin_pid "$work/$name.log" \
        "$standin" --port "$on" --folder "$work/files" --installer "$installer_name" "$@"
    wait_for 10 service_answers "$on" "$scheme" || fail "the stand-in service did not start on port $on"
}

stop_standin() {
    stop "$standin_pid"
    standin_pid=
}

installer_requests() {
    grep -c "^GET /files/" "$work/standin.log" 2>/dev/null || true
}

# Next does nothing until the download link has come back; only the program asks for it.
link_answered() { grep -q '^GET /api/link 200' "$work/standin.log" 2>/dev/null; }

# start_program [NAME=VALUE...]: the program in $language with $home, its
# output in $work/program.log; returns once its window shows.
start_program() {
    local locale
    locale=$(locale_of "${language:-en}") || fail "unknown language $language"
    [[ -n $home ]] || new_home
    spawn app_pid "$work/program.log" env -u LC_ALL -u LC_MESSAGES LANG="$locale" HOME="$home" "$@" "$program"
    wait_for 30 window_shown || fail "no window appeared"
}

program_has_ended() { ! kill -0 "$app_pid" 2>/dev/null; }

window_shown() {
    program_has_ended && fail "the program ended before it showed a window"
    find_window
}

# stop_program: ends the program where its clean exit is not what is tested.
stop_program() {
    stop "$app_pid"
    app_pid= window=
}

# close_program: closes the window as a window manager would and expects the
# program to quit with status 0. A close request has been seen to go
# unanswered on a loaded machine while the program sat idle, and the closing
# tool to meet a window that was just going: three requests, 10 s apart, each
# to the window looked up again.
close_program() {
    local attempt
    for attempt in 1 2 3; do
        on_window 10 "$close_window" {} || echo "closing request $attempt was not delivered" >> "$work/xtools.log"
        wait_for 10 program_has_ended && break
        ((attempt < 3)) || fail "the program did not quit after its window was closed"
    done
    local status=0
    reap "$app_pid" || status=$?
    app_pid= window=
    ((status == 0)) || fail "the program ended with status $status"
}

# ---- the window ----------------------------------------------------------------

# find_window: sets window to a visible window of the program that still
# answers. Only a look: every use looks it up again.
find_window() {
    local candidate
    window=
    for candidate in $(xdotool search --all --onlyvisible --pid "$app_pid" --name '^kestrune-downloader$' 2>> "$work/xtools.log"); do
        if xdotool getwindowgeometry "$candidate" > /dev/null 2>> "$work/xtools.log"; then
            window=$candidate
            return 0
        fi
    done
    return 1
}

# on_window SECONDS COMMAND...: runs the command on the program's window, {} in
# it standing for the window's id; while the window cannot be found or the
# command fails (an X error: the window went away under it), looks the window
# up again and tries again until the time is up.
on_window() {
    local deadline=$((SECONDS + $1)); shift
    while :; do
        if find_window && "${@//"{}"/$window}" 2>> "$work/xtools.log"; then
            return 0
        fi
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}

window_size() { on_window 10 xdotool getwindowgeometry {} | sed -n 's/.*Geometry: //p'; }

# Next (and Cancel, and Open Folder, in its place) sits at the bottom right of
# the page, below the 44-pixel header. An X error means the press never left.
click_next() { on_window 10 xdotool mousemove --window {} 574 448 click 1; }

# press_keys KEY...: keys go to the window with the input focus; a window
# manager would give it to the new window, here the toolkit does. Focus and
# keys go in one call, so that a failed call has sent none of them.
press_keys() {
    on_window 10 xdotool windowfocus --sync {} key --clearmodifiers "$@"
}

# press_next: Next by mouse.
press_next() { click_next; }

# ---- pictures ------------------------------------------------------------------

# take_picture FILE.png: the window as it is now. xwd reads the window by its
# id (ImageMagick's import falls back to an interactive grab when the id goes
# away, and then waits for ever).
take_picture() {
    on_window 10 timeout 30 xwd -silent -id {} -out "$work/picture.xwd" || return 1
    timeout 60 convert "xwd:$work/picture.xwd" "$1"
}

same_pixels() { # a.png b.png
    [[ $(compare -metric AE "$1" "$2" null: 2>&1) == 0 ]]
}

# drawn_width PICTURE GEOMETRY: width of what is drawn in that part of the
# picture, 0 when it shows only the background.
drawn_width() {
    local size
    size=$(convert "$1" -crop "$2" +repage -fuzz 20% -trim -format '%w %h' info: 2>/dev/null) || size="0 0"
    [[ $size == "1 1" ]] && size="0 0"
    echo "${size%% *}"
}

# Pages paint a moment after they change: a page has settled once two
# pictures taken half a second apart are the same; the later one is
# $work/settled.png.
settled() {
    take_picture "$work/settling.png" || return 1
    sleep 0.5
    take_picture "$work/settled.png" || return 1
    same_pixels "$work/settling.png" "$work/settled.png"
}

# Every page's title starts at the same place; a press has landed once this
# part of the page changes.
page_title_region=592x82+24+92

page_look() { # file.png: the title part of the page as it is now
    take_picture "$work/look.png" && convert "$work/look.png" -crop "$page_title_region" +repage -strip "$1"
}

page_changed() { # since the look in $work/before-press.png
    page_look "$work/after-press.png" && ! same_pixels "$work/before-press.png" "$work/after-press.png"
}

# press_until SECONDS STATE PRESS...: presses (PRESS is click_next or
# press_keys KEYS) until STATE holds. A press can be lost on a loaded machine
# (the window was being replaced, Next was not enabled yet), so it is pressed
# again; but only while the page still looks as it did before: a press that
# landed is never repeated onto the next page, where Cancel takes Next's place.
# A press that landed can also sit unread in the program's queue for seconds
# (sanitizers on a loaded machine): pressed again then, both would be read, the
# second on the next page. So a press is given press_settle seconds first.
# STATE may be page_changed.
press_settle=15
press_until() {
    local deadline=$((SECONDS + $1)) state=$2; shift 2
    while ((SECONDS < deadline)); do
        if ! page_look "$work/before-press.png" || ! "$@"; then
            sleep 0.2
            continue
        fi
        wait_for "$press_settle" "$state" && return 0
        page_look "$work/after-press.png" && same_pixels "$work/before-press.png" "$work/after-press.png" || break
    done
    wait_for $((deadline > SECONDS ? deadline - SECONDS : 0)) "$state"
}

# A failed download ends on the Finished page with Try Again beside Open Folder.
second_button_shown() {
    take_picture "$work/buttons.png" && (($(drawn_width "$work/buttons.png" 64x24+456+436) > 0))
}

# ---- the download's outcome ----------------------------------------------------

installer_complete() {
    [[ -f $installer && -x $installer ]] && cmp -s "$installer" "$work/files/$installer_name"
}

# Until it is complete the download writes a hidden piece beside the installer.
download_piece_pattern() {
    printf '%s/.%s.part' "$(dirname "$installer")" "$installer_name"
}

download_started() {
    compgen -G "$(download_piece_pattern)" > /dev/null || [[ -s $installer ]]
}
