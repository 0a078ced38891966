#!/usr/bin/env bash
# The real program on a broken install: one library it opens at first use is
# not there (a preloaded shim of the tests' own refuses it with the loader's
# words). The program says on standard error what to install and goes on:
# without GLib it downloads as ever (no desktop proxy settings, network
# monitor, session bus or accessibility); without libcurl the update request
# fails. Both times it quits cleanly when its window is closed.
#
# usage: missing-library-e2e.sh <gio|curl> <program> <stand-in> <close-window> <port> <shim>
set -euo pipefail

missing=$1 program=$2 standin=$3 close_window=$4 port=$5 shim=$6
language=en
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../support/program-session.sh"

isolate "${BASH_SOURCE[0]}" "$@"
session_begin
start_x_server
start_private_bus
hold_wm_atoms
new_home

said() { grep -qF "$1" "$work/program.log"; }
started_or_complete() { download_started || installer_complete; }

case $missing in
    gio) library=libgio-2.0.so.0 name=GLib package=libglib2.0-0 ;;
    curl) library=libcurl.so.4 name=libcurl package=libcurl4 ;;
    *) fail "unknown library $missing" ;;
esac

start_standin --version 1.0.0 --make-sample 1048576
# The shim comes before a sanitizer's run-time library in the list.
start_program LD_PRELOAD="$shim" KESTRUNE_UNLOADABLE="$library" ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"

wait_for 60 said "$name could not be opened ($library: cannot open shared object file" \
    || fail "standard error did not say that $name could not be opened"
said "install the package $package" || fail "standard error did not name the package $package"

if [[ $missing == gio ]]; then
    wait_for 30 link_answered || fail "the program never received the download link"
    press_until 60 started_or_complete click_next || fail "pressing Next did not start the download"
    wait_for 60 installer_complete || fail "the installer did not arrive complete and executable"
fi

program_has_ended && fail "the program ended on its own"
close_program
echo "without $library: said so, went on and quit cleanly"
