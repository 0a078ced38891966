#!/usr/bin/env bash
# Takes pictures of what the program shows when the network fails: the
# Welcome page when the update service refuses the connection, and the
# Finished page when the download link's server refuses, its host is unknown,
# or its certificate is not trusted. Runs the real program under its own
# Xvfb against the stand-in service on 127.0.0.1:47110 (the built-in address),
# on a loopback of its own where the machine allows it.
#
# usage: scripts/network-failure-screenshots.sh [build dir] [output dir]
set -euo pipefail

build=$(realpath "${1:-build}")
out=$(realpath -m "${2:-docs/screenshots}")
program=$build/kestrune-downloader
standin=$build/tools/standin/kestrune-standin
port=47110

# Other programs on this machine may listen on the fixed port: where the
# machine allows it, the run gets a loopback of its own (and so an X server
# of its own too: a desktop's display may not be reachable from there).
if [[ -z ${KESTRUNE_SHOTS_ISOLATED:-} ]]; then
    export KESTRUNE_SHOTS_ISOLATED=1
    for options in -n -rn; do
        if unshare "$options" true 2>/dev/null; then
            exec env -u DISPLAY unshare "$options" bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$build" "$out"
        fi
    done
fi

if [[ -z ${DISPLAY:-} ]]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$build" "$out"
fi

source "$(dirname "${BASH_SOURCE[0]}")/../tests/support/program-session.sh"
work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out"

answers() { curl -fsk "$1" >/dev/null; }

start_standin() { # port, more options...
    local on=$1; shift
    # Another program on the port would answer in the stand-in's place.
    wait_for 120 port_is_free "$on" || { echo "port $on stays busy" >&2; exit 1; }
    "$standin" --port "$on" --folder "$work/files" --make-sample 4096 "$@" > "$work/standin-$on.log" 2>&1 &
    pids+=($!)
    wait_for 10 grep -q listening "$work/standin-$on.log" || { echo "the stand-in did not start on $on" >&2; exit 1; }
}

run_program() { # picture name, press next (yes/no), seconds to wait after
    # KESTRUNE_DOCS_HOME: a plain home (such as /home/user) for tidier pictures.
    local home=${KESTRUNE_DOCS_HOME:-$work/home-$1}
    mkdir -p "$home/Documents"
    env -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8 HOME="$home" "$program" > "$work/program-$1.log" 2>&1 &
    local app=$!
    local window=
    find_window() { window=$(program_window "$app"); [[ -n $window ]]; }
    wait_for 30 find_window || { echo "no window for $1" >&2; kill "$app"; return 1; }
    sleep 2
    if [[ $2 == yes ]]; then
        click_next "$window"
    fi
    sleep "$3"
    timeout 30 xwd -silent -id "$window" -out "$work/$1.xwd"
    convert "xwd:$work/$1.xwd" "$out/$1.png"
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    echo "wrote $out/$1.png"
}

stop_standins() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    pids=()
}

# Nothing listens on the service's port; Next asks again and shows why it failed.
wait_for 120 port_is_free "$port" || { echo "port $port stays busy" >&2; exit 1; }
run_program welcome-service-refused-en yes 2

# The link points to a closed port, then to a host that does not exist.
for case in "download-refused http://127.0.0.1:1" "download-unknown-host http://kestrune-downloads.invalid"; do
    set -- $case
    start_standin "$port" --link-base "$2"
    wait_for 10 answers "http://127.0.0.1:$port/api/version?product=KestruneEditor&platform=linux"
    run_program "finished-$1-en" yes 8
    stop_standins
done

# The link points to an HTTPS server whose certificate nobody vouches for.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1
tls_port=47111
start_standin "$tls_port" --tls-cert "$work/cert.pem" --tls-key "$work/key.pem"
start_standin "$port" --link-base "https://127.0.0.1:$tls_port"
wait_for 10 answers "http://127.0.0.1:$port/api/version?product=KestruneEditor&platform=linux"
wait_for 10 answers "https://127.0.0.1:$tls_port/api/version?product=KestruneEditor&platform=linux"
run_program finished-download-certificate-en yes 8
stop_standins
