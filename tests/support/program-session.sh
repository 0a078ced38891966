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
