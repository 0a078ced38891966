#!/usr/bin/env bash
# Builds everything and runs the whole test suite under a virtual X server.
# Installs what is missing first (apt-get, as root or through sudo).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTRUNE_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/generate-test-locales.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)"

cd "$build"
# Tests come and go on one X server; -noreset keeps it from resetting (and
# forgetting its atoms) whenever the last of them disconnects.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure -j "$(nproc)"
