#!/usr/bin/env bash
# Tests of the Debian package, as someone receiving it would meet it.
#
# usage: package-test.sh build <build dir> <package dir>
#        package-test.sh contents <package dir> <desktop entry id> [close-window]
#        package-test.sh lintian <package dir>
#
# "build" makes the package with CPack; the others read it. Nothing is
# installed on the machine: the package is unpacked into a temporary folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/program-session.sh"

step=$1

fail() { echo "FAIL: $*" >&2; exit 1; }

the_package() {
    local found=("$1"/kestrune-downloader_*.deb)
    [[ -f ${found[0]} ]] || fail "no package in $1 (the package.build test makes it)"
    echo "${found[0]}"
}

case $step in
build)
    build=$2 out=$3
    rm -rf "$out"
    mkdir -p "$out"
    (cd "$build" && cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake") || fail "cpack failed"
    deb=$(the_package "$out")
    echo "package: $deb ($(stat -c %s "$deb") bytes)"
    dpkg-deb --info "$deb"
    ;;

lintian)
    deb=$(the_package "$2")
    status=0
    lintian --info --display-info --fail-on error "$deb" || status=$?
    ((status == 0)) || fail "lintian reports errors"
    ;;

contents)
    # The unpacked program asks the service's fixed port and puts its window
    # where the other programs under test put theirs: it gets a loopback and
    # an X server of its own.
    own_loopback "${BASH_SOURCE[0]}" "$@"
    deb=$(the_package "$2")
    id=$3 close_window=${4:-}
    work=$(mktemp -d)
    app_pid= atoms_pid= x_pid=
    cleanup() {
        [[ -n $app_pid ]] && kill -9 "$app_pid" 2>/dev/null || true
        [[ -n $atoms_pid ]] && kill "$atoms_pid" 2>/dev/null || true
        [[ -n $x_pid ]] && kill "$x_pid" 2>/dev/null || true
        wait 2>/dev/null || true
        rm -rf "$work"
    }
    trap cleanup EXIT

    root=$work/root
    dpkg-deb -x "$deb" "$root" || fail "cannot unpack $deb"

    # Every file the desktop and the user rely on.
    expected=(
        usr/bin/kestrune-downloader
        "usr/share/applications/$id.desktop"
        "usr/share/metainfo/$id.metainfo.xml"
        "usr/share/icons/hicolor/scalable/apps/$id.svg"
        "usr/share/icons/hicolor/48x48/apps/$id.png"
        "usr/share/icons/hicolor/128x128/apps/$id.png"
        "usr/share/icons/hicolor/256x256/apps/$id.png"
        usr/share/man/man1/kestrune-downloader.1.gz
        usr/share/doc/kestrune-downloader/copyright
        usr/share/doc/kestrune-downloader/changelog.gz
        usr/share/doc/kestrune-downloader/THIRD-PARTY-NOTICES.md
        usr/share/doc/kestrune-downloader/LICENSE-OFL-1.1.txt
    )
    for f in "${expected[@]}"; do
        [[ -s $root/$f ]] || fail "the package lacks $f"
    done
    for size in 48 128 256; do
        file "$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "PNG image data, $size x $size" \
            || fail "the ${size} px icon is not a ${size} x ${size} PNG"
    done

    desktop_entry=$root/usr/share/applications/$id.desktop
    echo "desktop-file-validate:"
    desktop-file-validate "$desktop_entry" || fail "the desktop entry does not validate"
    echo "appstreamcli validate --no-net:"
    appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" \
        || fail "the metainfo does not validate"
    grep -qx "Icon=$id" "$desktop_entry" || fail "the desktop entry names another icon"

    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    for library in libc6 libglib2.0-0 libcurl4 libfreetype6; do
        [[ $depends == *"$library"* ]] || fail "Depends lacks $library"
    done

    command -v Xvfb > /dev/null || { echo "SKIPPED: no Xvfb to run the unpacked program on"; exit 77; }
    start_x_server || fail "the X server did not start: $(cat "$work/xvfb.log")"

    # Run the unpacked program, with no session bus and a home of its own.
    export HOME=$work/home TMPDIR=$work/tmp
    mkdir -p "$HOME/Documents" "$TMPDIR"
    unset DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR
    if [[ -n $close_window ]]; then
        hold_wm_atoms "$close_window" || fail "the window-manager atoms were not created"
    fi
    env LANG=C.UTF-8 "$root/usr/bin/kestrune-downloader" > "$work/program.log" 2>&1 &
    app_pid=$!

    window=
    window_shown() {
        kill -0 "$app_pid" 2>/dev/null || fail "the unpacked program ended: $(cat "$work/program.log")"
        window=$(program_window "$app_pid") && [[ -n $window ]]
    }
    wait_for 30 window_shown || fail "the unpacked program showed no window"
    xdotool getwindowgeometry "$window" | grep -q 'Geometry: 640x480' \
        || fail "the window is not the 640 x 480 Welcome page: $(xdotool getwindowgeometry "$window")"

    # The desktop ties the window to its entry through WM_CLASS.
    wm_class=$(xprop -id "$window" WM_CLASS)
    echo "$wm_class"
    startup_class=$(sed -n 's/^StartupWMClass=//p' "$desktop_entry")
    [[ $wm_class == *"\"$startup_class\", \"$startup_class\""* ]] \
        || fail "WM_CLASS ($wm_class) does not match StartupWMClass=$startup_class"

    # The page has drawn: text and the logo, not a blank window. A loaded
    # machine may take a while to paint it.
    drawn() {
        # The window is looked up again each time: an id found a moment ago
        # has been seen to be gone under load.
        window=$(program_window "$app_pid") || true
        [[ -n $window ]] || return 1
        timeout 30 xwd -silent -id "$window" -out "$work/welcome.xwd" 2>/dev/null || return 1
        colours=$(timeout 60 convert "xwd:$work/welcome.xwd" -format %k info:) || return 1
        ((colours > 16))
    }
    colours=0
    wait_for 30 drawn || fail "the window looks blank ($colours colours)"
    echo "the window shows $colours colours"

    kill -0 "$app_pid" || fail "the program ended by itself"
    if [[ -n $close_window ]]; then
        # Under load a close request has gone unanswered, or the X server has
        # refused the closing tool for a moment: three tries, 10 s apart, each
        # with the window looked up again.
        program_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
        for attempt in 1 2 3; do
            window=$(program_window "$app_pid") || true
            [[ -n $window ]] && { "$close_window" "$window" || echo "closing attempt $attempt was refused"; }
            wait_for 10 program_ended && break
        done
        program_ended || fail "the program did not quit after its window was closed"
        status=0
        wait "$app_pid" || status=$?
        app_pid=
        ((status == 0)) || fail "the program ended with status $status"
    fi
    echo "the unpacked program reached its Welcome page and quit cleanly"
    ;;

*)
    fail "unknown step $step"
    ;;
esac
