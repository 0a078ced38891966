# Helpers for the scripts that drive the real program and the stand-in
# service: sourced, not run.

# wait_for SECONDS COMMAND...: true as soon as the command is, false when the time is up.
wait_for() {
    local deadline=$((SECONDS + $1)); shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# service_answers PORT: something on 127.0.0.1:PORT answers the version request.
service_answers() {
    curl -fs "http://127.0.0.1:$1/api/version?product=KestruneEditor&platform=linux" -o /dev/null
}

# port_is_free PORT: nothing listens on it (a stand-in that just ended may still).
port_is_free() { ! ss -ltn "sport = :$1" | grep -q LISTEN; }

# locale_of LANGUAGE: the locale that starts the program in en, ja or zh.
locale_of() {
    case $1 in
        en) echo en_US.UTF-8 ;;
        ja) echo ja_JP.UTF-8 ;;
        zh) echo zh_CN.UTF-8 ;;
        *) return 1 ;;
    esac
}

# program_window PID: the program's visible window, if it has one yet.
program_window() {
    xdotool search --onlyvisible --pid "$1" --name '^kestrune-downloader$' 2>/dev/null | head -n 1
}

# click_next WINDOW: Next (and Cancel in its place) sits at the bottom right
# of the page, below the 44-pixel header.
click_next() { xdotool mousemove --window "$1" 574 448 click 1; }

# own_loopback SCRIPT ARGS...: runs the script again in a network namespace of
# its own (the program asks a fixed port on 127.0.0.1, and other runs on the
# machine use it too); inside, brings up its loopback. Where the machine
# allows no namespace it says so and returns.
own_loopback() {
    if [[ -z ${KESTRUNE_OWN_LOOPBACK:-} ]]; then
        export KESTRUNE_OWN_LOOPBACK=1
        local options
        for options in -n -rn; do
            if unshare "$options" true 2>/dev/null; then
                exec unshare "$options" bash "$@"
            fi
        done
        echo "note: no private network namespace here; sharing the machine's 127.0.0.1" >&2
    else
        ip link set lo up || { echo "FAIL: cannot bring up the private loopback" >&2; exit 1; }
    fi
}

# hold_wm_atoms CLOSE_WINDOW: without a window manager the program could not
# learn about closing requests; the helper creates the atoms one would and
# holds them until it is killed. Needs $work; sets atoms_pid.
hold_wm_atoms() {
    "$1" --hold-atoms > "$work/atoms" &
    atoms_pid=$!
    wait_for 10 grep -qs ready "$work/atoms"
}

# start_x_server: an X server of this run's own, so that nothing else draws
# over the window, takes the focus or moves the pointer, and the pictures
# always have the same depth. Needs $work; sets x_pid and DISPLAY.
start_x_server() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$work/display" 2> "$work/xvfb.log" &
    x_pid=$!
    wait_for 20 grep -q '^[0-9]' "$work/display" || return 1
    export DISPLAY=:$(head -n 1 "$work/display")
}
