#!/usr/bin/env bash
# Takes the README's pictures of the pages again: Welcome, Downloading (once
# the time left shows) and Finished after a complete download, in English,
# Japanese and Simplified Chinese; then the pictures of failures, one for each
# cause the pages explain. The end-to-end runner does it (its readme-pictures
# and failure-pictures modes), under an X server and with a loopback and a
# /home of its own, against the stand-in on the program's built-in service
# address, 127.0.0.1:47110.
#
# usage: scripts/docs-screenshots.sh [--failures] [build dir] [output dir]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=readme-pictures
[[ ${1:-} == --failures ]] && { mode=failure-pictures; shift; }
build=$(realpath "${1:-build}")
out=$(realpath -m "${2:-$root/docs/screenshots}")
program=$build/kestrune-downloader
standin=$build/tools/standin/kestrune-standin
close_window=$build/tests/e2e/close-window

for file in "$program" "$standin" "$close_window"; do
    [[ -x $file ]] || { echo "$file is missing: build first (cmake --build $build)" >&2; exit 1; }
done
exec bash "$root/tests/e2e/run-e2e.sh" "$mode" "$program" "$standin" "$close_window" 47110 en "$out"
