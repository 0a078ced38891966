#!/usr/bin/env bash
# Builds the program and the stand-in update service, starts the service in
# the background on 127.0.0.1, runs the program against it and stops the
# service when the program exits.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/tests/support/program-session.sh"
build=${KESTRUNE_BUILD_DIR:-$root/build}
port=47110
files=${XDG_CACHE_HOME:-$HOME/.cache}/kestrune-standin

bash "$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)" --target kestrune-downloader kestrune-standin

mkdir -p "$files"
# A 48 MiB sample served at 6 MiB/s: slow enough to watch the progress and try Cancel.
"$build/tools/standin/kestrune-standin" --port "$port" --folder "$files" --version 1.0.0 \
    --make-sample 50331648 --rate 6291456 &
standin=$!
trap 'kill "$standin" 2>/dev/null || true; wait "$standin" 2>/dev/null || true' EXIT

# The program asks the service as soon as it starts: wait until it answers.
wait_for 10 service_answers "$port" || { echo "the stand-in service did not start" >&2; exit 1; }

"$build/kestrune-downloader"
