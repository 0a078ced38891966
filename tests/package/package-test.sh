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
    isolate "${BASH_SOURCE[0]}" "$@"
    deb=$(the_package "$2")
    id=$3 close_window=${4:-}
    session_begin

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
    start_x_server

    # Run the unpacked program, with no session bus and a home of its own.
    unset DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR
    [[ -n $close_window ]] && hold_wm_atoms
    program=$root/usr/bin/kestrune-downloader language=C
    new_home
    start_program
    [[ $(window_size) == 640x480 ]] || fail "the window is not the 640 x 480 Welcome page: $(window_size)"

    # The desktop ties the window to its entry through WM_CLASS.
    wm_class=$(on_window 10 xprop -id {} WM_CLASS) || fail "cannot read the window's WM_CLASS"
    echo "$wm_class"
    startup_class=$(sed -n 's/^StartupWMClass=//p' "$desktop_entry")
    [[ $wm_class == *"\"$startup_class\", \"$startup_class\""* ]] \
        || fail "WM_CLASS ($wm_class) does not match StartupWMClass=$startup_class"

    # The page has drawn: text and the logo, not a blank window. A loaded
    # machine may take a while to paint it.
    colours=0
    drawn() {
        take_picture "$work/welcome.png" || return 1
        colours=$(convert "$work/welcome.png" -format %k info:) || return 1
        ((colours > 16))
    }
    wait_for 30 drawn || fail "the window looks blank ($colours colours)"
    echo "the window shows $colours colours"

    program_has_ended && fail "the program ended by itself"
    [[ -n $close_window ]] && close_program
    echo "the unpacked program reached its Welcome page and quit cleanly"
    ;;

*)
    fail "unknown step $step"
    ;;
esac
