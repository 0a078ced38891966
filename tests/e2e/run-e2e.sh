#!/usr/bin/env bash
# Runs the real program against the stand-in update service, the way a user
# would: wait for the window, press Next, watch the installer arrive, close
# the window. Every run has an X server and a loopback network of its own.
#
# usage: run-e2e.sh <scenario> <program> <stand-in> <close-window> <port> <language> <picture dir>
# scenarios: success, missing-installer, quit-during-download, term-during-download,
#            hup-during-download, two-instances,
#            cancel, screenshots, keyboard-complete, keyboard-cancel
#            readme-pictures, failure-pictures: the README's pictures (all of
#            them, or those of failures alone; the picture dir is where they go)
#
# Pictures: each page is compared with reference crops in references/ (see
# picture_regions). KESTRUNE_UPDATE_REFERENCES=1 writes the crops of this run
# as the new references instead.
set -euo pipefail

scenario=$1 program=$2 standin=$3 close_window=$4 port=$5
language=${6:-en} shots=${7:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
references=$here/references
source "$here/../support/program-session.sh"

# Two runs at once on the machine's loopback (other build folders run these
# tests too) would find each other's stand-in there. The README's pictures
# show a plain /home/user instead of a temporary folder.
case $scenario in
    *-pictures) isolate --home "${BASH_SOURCE[0]}" "$@" ;;
    *) isolate "${BASH_SOURCE[0]}" "$@" ;;
esac
session_begin

at_least_requests() { (($(installer_requests) >= $1)); }

# ---- pictures ----------------------------------------------------------------

# Parts of the 640 x 480 window that look the same in every run, as
# name=WIDTHxHEIGHT+X+Y. Sizes, speed, time left, the folder path and the
# buttons under the description stay outside them.
picture_regions() {
    case $1 in
        welcome) echo "header=640x44+0+0 title=592x124+24+92 language=500x51+24+413" ;;
        downloading) echo "title=592x108+24+92" ;;
        finished) echo "title=592x104+24+92" ;;
        failed) echo "title=592x82+24+92" ;;
        cancelled) echo "title=592x100+24+92" ;;
        *) fail "no picture regions for $1" ;;
    esac
}

mismatch=
update_mode() { [[ ${KESTRUNE_UPDATE_REFERENCES:-} == 1 ]]; }

# Shoots the window and compares each region with its reference; says what
# differs in $mismatch.
picture_matches() { # page
    local page=$1 region name geometry crop reference diff verdict
    mismatch=
    take_picture "$shots/$page-$language.png" || { mismatch="no picture of the window"; return 1; }
    for region in $(picture_regions "$page"); do
        name=${region%%=*} geometry=${region#*=}
        crop=$shots/$page-$language-$name.png
        reference=$references/$page-$language-$name.png
        diff=$shots/$page-$language-$name-diff.png
        convert "$shots/$page-$language.png" -crop "$geometry" +repage -strip "$crop"
        rm -f "$diff"
        update_mode && continue
        if ! verdict=$(bash "$here/compare-picture.sh" "$reference" "$crop" "$diff"); then
            mismatch="the $name of the $page page does not match $reference: $verdict; picture $crop"
            [[ -f $diff ]] && mismatch+=", differences marked in $diff"
            return 1
        fi
    done
}

same_picture_twice() { # page: for new references, the regions have stopped changing
    local page=$1 region name
    picture_matches "$page" || return 1
    for region in $(picture_regions "$page"); do
        cp "$shots/$page-$language-${region%%=*}.png" "$work/previous-${region%%=*}.png"
    done
    sleep 0.5
    picture_matches "$page" || return 1
    for region in $(picture_regions "$page"); do
        name=${region%%=*}
        same_pixels "$work/previous-$name.png" "$shots/$page-$language-$name.png" || return 1
    done
}

expect_picture() { # page [seconds]
    local page=$1 seconds=${2:-30}
    [[ -n $shots ]] || fail "no folder for pictures given"
    mkdir -p "$shots" "$references"
    if update_mode; then
        wait_for "$seconds" same_picture_twice "$page" || fail "the $page page did not settle"
        local region file
        for region in $(picture_regions "$page"); do
            file=$page-$language-${region%%=*}.png
            [[ -f $references/$file ]] && same_pixels "$references/$file" "$shots/$file" && continue
            cp "$shots/$file" "$references/"
            echo "new reference: $references/$file"
        done
        return
    fi
    # Pages paint a moment after they change: look again until the deadline.
    wait_for "$seconds" picture_matches "$page" || fail "$mismatch"
}

# ---- the program's runs ----------------------------------------------------------

# Next does nothing until the download link has come back.
wait_for_link() {
    wait_for 30 link_answered || fail "the program never received the download link"
}

# Keyboard: in reading order the Welcome page has the folder field, its
# browse button, the language selector and Next. The window opens with the
# focus on the folder field (or on no control at all); one Shift+Tab goes
# back round to the last control, Next.
tabs_to_next=(shift+Tab)

# press_next_by mouse|keys STATE: Next on the Welcome page, until STATE.
press_next_by() {
    if [[ $1 == keys ]]; then
        press_until 60 "$2" press_keys "${tabs_to_next[@]}" Return
    else
        press_until 60 "$2" click_next
    fi
}

download_started_or_complete() { download_started || installer_complete; }

# Welcome to Finished with a complete installer; Next pressed by mouse or keys.
download_to_the_end() { # mouse|keys
    start_standin --version 1.0.0 --make-sample 3145728
    start_program
    [[ $(window_size) == 640x480 ]] || fail "the window is not 640 x 480: $(window_size)"
    expect_picture welcome
    wait_for_link
    press_next_by "$1" download_started_or_complete || fail "pressing Next did not start the download"
    wait_for 60 installer_complete || fail "the installer did not arrive complete and executable"
    expect_picture finished
    close_program
}

# Cancel in the middle of a slow download: the last page says so and nothing
# is left under the installer's name.
cancel_the_download() { # mouse|keys
    start_standin --version 1.0.0 --make-sample 16777216 --rate 131072
    start_program
    expect_picture welcome
    wait_for_link
    press_next_by "$1" download_started || fail "the download did not start"
    expect_picture downloading
    if [[ $1 == keys ]]; then
        # Escape means nothing on the next page: it may be pressed again sooner.
        press_settle=5 press_until 30 page_changed press_keys Escape || fail "Escape did not leave the Downloading page"
    else
        # Cancel takes Next's place.
        press_until 30 page_changed click_next || fail "Cancel did not leave the Downloading page"
    fi
    expect_picture cancelled
    [[ ! -e $installer ]] || fail "a cancelled download left a file behind"
    close_program
}

# ---- the README's pictures ----------------------------------------------------

keep_picture() { # picture name
    cp "$1" "$shots/$2.png"
    echo "wrote $shots/$2.png"
}

# The detail line under the progress bar (sizes, then speed and time left).
detail_region=592x28+24+266

# The speed and with it the time left join the sizes once the speed sampling
# has settled, a few seconds in: the detail line then grows by a good deal.
sizes_width=0
time_left_shown() {
    take_picture "$work/downloading.png" || return 1
    local width
    width=$(drawn_width "$work/downloading.png" "$detail_region")
    ((width > 0)) || return 1
    if ((sizes_width == 0)); then
        sizes_width=$width
        return 1
    fi
    ((width >= sizes_width + 40))
}

# The lines under the folder field, where the Welcome page says what failed.
message_shown() {
    take_picture "$work/message.png" && (($(drawn_width "$work/message.png" 592x60+24+272) > 0))
}

failed_page_settled() { second_button_shown && settled; }

# Welcome, Downloading (once the time left shows) and Finished after a
# complete download, in every language; then the failures' pictures.
readme_pictures() {
    for language in en ja zh; do
        # 48 MiB at 1.5 MiB/s: half a minute on the Downloading page.
        new_home
        start_standin --version 1.0.0 --make-sample 50331648 --rate 1572864
        start_program
        wait_for_link
        wait_for 30 settled || fail "the Welcome page did not settle ($language)"
        keep_picture "$work/settled.png" "welcome-$language"
        press_until 30 download_started click_next || fail "the download did not start ($language)"
        sizes_width=0
        wait_for 30 time_left_shown || fail "the Downloading page never showed the time left ($language)"
        keep_picture "$work/downloading.png" "downloading-$language"
        wait_for 90 installer_complete || fail "the installer did not arrive complete ($language)"
        wait_for 30 settled || fail "the Finished page did not settle ($language)"
        keep_picture "$work/settled.png" "finished-$language"
        stop_program
        stop_standin
    done
    failure_pictures
}

# ---- the failures' pictures ----------------------------------------------------

# keep_failed_finished NAME: Next on the program just started, then its
# Finished page after the download failed, kept as NAME.
keep_failed_finished() {
    wait_for_link
    press_until 60 second_button_shown click_next || fail "no failed Finished page for $1"
    wait_for 30 settled || fail "the Finished page did not settle for $1"
    keep_picture "$work/settled.png" "$1"
    stop_program
}

# failed_download_picture NAME [NAME=VALUE...]: the same for a program in a
# new home, with that environment.
failed_download_picture() {
    local name=$1; shift
    new_home
    start_program "$@"
    keep_failed_finished "$name"
}

# keep_failed_welcome NAME: the Welcome page of the program just started once
# it says why the update service gave no link (Next asks again), kept as NAME.
keep_failed_welcome() {
    press_until 60 message_shown click_next || fail "the Welcome page does not say what failed for $1"
    wait_for 30 settled || fail "the Welcome page did not settle for $1"
    keep_picture "$work/settled.png" "$1"
    stop_program
}

# The download folder as a file system of its own (a tmpfs with these mount
# options), over the folder in the private /home.
mount_download_folder() { # OPTIONS
    local folder
    folder=$(dirname "$installer")
    mkdir -p "$folder"
    mount -t tmpfs -o "$1" tmpfs "$folder" || fail "cannot mount a file system at $folder"
}

unmount_download_folder() { umount "$(dirname "$installer")" || fail "cannot unmount $(dirname "$installer")"; }

# One picture per cause the pages explain, the causes spread over the three
# languages: a missing installer (404, in every language), a busy server that
# says when to come back, the update service or the download's server
# refused, the computer offline, an untrusted certificate, a proxy that
# refuses, a full disk, a folder that cannot be written, and an
# installer of another size than announced.
failure_pictures() {
    # Four attempts in all, then the Finished page.
    for language in en ja zh; do
        start_standin --version 1.0.0 --make-sample 1024 --installer-status 404
        failed_download_picture "finished-failed-$language"
        stop_standin
    done

    # Three retries, each after the server's 3 s, and then its wait on the page.
    language=ja
    start_standin --make-sample 1024 --installer-status 503 --retry-after 3
    failed_download_picture finished-download-busy-ja
    stop_standin

    # Nothing listens on the service's port.
    language=en
    wait_for 60 port_is_free "$port" || fail "something else listens on port $port"
    new_home
    start_program
    keep_failed_welcome welcome-service-refused-en

    # The same without a route out: the computer is offline.
    language=ja
    if [[ ${KESTRUNE_PRIVATE_NETWORK:-} == 1 ]]; then
        ip route del default dev lo || fail "cannot take the private network's route away"
        new_home
        start_program
        keep_failed_welcome welcome-offline-ja
        ip route add default dev lo || fail "cannot give the private network its route back"
    else
        echo "note: no private network here, so no picture of the computer offline" >&2
    fi

    # The link points to a closed port.
    language=zh
    start_standin --make-sample 4096 --link-base http://127.0.0.1:1
    failed_download_picture finished-download-refused-zh
    stop_standin

    # The link's HTTPS goes through a proxy that refuses to open the tunnel:
    # the stand-in itself, which answers CONNECT with 400.
    start_standin --make-sample 4096 --link-base https://kestrune-downloads.invalid
    failed_download_picture finished-download-proxy-zh "https_proxy=http://127.0.0.1:$port"
    stop_standin

    # The link reply announces fewer bytes than the installer has.
    start_standin --make-sample 4096 --announce-size 4000
    failed_download_picture finished-download-size-zh
    stop_standin

    # The installer twice disagrees with the digest its server vouches for.
    language=ja
    start_standin --make-sample 4096 --digest wrong
    failed_download_picture finished-download-damaged-ja
    stop_standin
    language=zh

    # The link points to an HTTPS server whose certificate nobody vouches for.
    language=en
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
        -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" > /dev/null 2>&1 \
        || fail "cannot make a certificate"
    local tls_port=$((port + 1))
    start_standin_on "$tls_port" standin-tls --make-sample 4096 --tls-cert "$work/cert.pem" --tls-key "$work/key.pem"
    local tls_pid=$last_standin_pid
    start_standin --make-sample 4096 --link-base "https://127.0.0.1:$tls_port"
    failed_download_picture finished-download-certificate-en
    stop_standin
    stop "$tls_pid"

    if [[ ${KESTRUNE_PRIVATE_HOME:-} != 1 ]]; then
        echo "note: no private /home here, so no pictures of a full disk or a read-only folder" >&2
        return
    fi

    # The folder is made read-only once the program has chosen it (an
    # unwritable folder is never chosen by itself).
    start_standin --make-sample 4096
    new_home
    start_program
    mount_download_folder ro
    keep_failed_finished finished-folder-read-only-en
    unmount_download_folder
    stop_standin

    # 1 MiB to go into a folder with 64 KiB.
    language=ja
    start_standin --make-sample 1048576
    new_home
    mount_download_folder size=64k,mode=755
    start_program
    keep_failed_finished finished-disk-full-ja
    unmount_download_folder
    stop_standin
}

# ---- scenarios ---------------------------------------------------------------

start_x_server
hold_wm_atoms
new_home
[[ -n $shots ]] && mkdir -p "$shots"

case $scenario in
    success)
        download_to_the_end mouse
        ;;
    cancel)
        cancel_the_download mouse
        ;;
    screenshots)
        # Slow enough for the Downloading page to stay a while.
        start_standin --version 1.0.0 --make-sample 8388608 --rate 1572864
        start_program
        expect_picture welcome
        wait_for_link
        press_until 30 download_started click_next || fail "the download did not start"
        expect_picture downloading
        wait_for 60 installer_complete || fail "the installer did not arrive complete and executable"
        expect_picture finished
        close_program
        ;;
    missing-installer)
        start_standin --version 1.0.0 --make-sample 1024 --installer-status 404
        start_program
        expect_picture welcome
        wait_for_link
        press_until 30 page_changed click_next || fail "Next did not leave the Welcome page"
        # A client error is tried four times in all (three retries), then the
        # failure page shows; the picture is the end of the attempts.
        update_mode && { wait_for 60 at_least_requests 4 || fail "fewer than 4 attempts"; }
        expect_picture failed 60
        (($(installer_requests) == 4)) || fail "expected 4 download attempts, the service saw $(installer_requests)"
        [[ ! -e $installer ]] || fail "a file was left for a download that failed"
        close_program
        ;;
    quit-during-download)
        start_standin --version 1.0.0 --make-sample 16777216 --rate 131072
        start_program
        wait_for_link
        press_until 30 download_started click_next || fail "the download did not start"
        compgen -G "$(download_piece_pattern)" > /dev/null || fail "the download wrote no piece"
        close_program
        # A partial file under the installer's name would pass for the real thing.
        [[ ! -e $installer ]] || fail "quitting left a partial installer behind"
        ! compgen -G "$(download_piece_pattern)" > /dev/null || fail "quitting left the download's piece behind"
        ;;
    term-during-download|hup-during-download)
        # A logout, `kill` or a closed terminal ends the program as closing its window does.
        signal=${scenario%%-*}
        start_standin --version 1.0.0 --make-sample 16777216 --rate 131072
        start_program
        press_next
        piece="$(download_piece_pattern)"
        wait_for 30 bash -c "compgen -G '$piece' >/dev/null" || fail "the download did not start"
        kill -"${signal^^}" "$app_pid"
        wait_for 30 program_has_ended || fail "the program did not end on SIG${signal^^}"
        [[ ! -e $installer ]] || fail "SIG${signal^^} left a partial installer behind"
        ! compgen -G "$piece" >/dev/null || fail "SIG${signal^^} left the download's piece behind"
        ;;
    two-instances)
        start_standin --version 1.0.0 --make-sample 1024
        start_program
        first_pid=$app_pid first_window=$window
        start_program
        [[ $window != "$first_window" ]] || fail "the second launch did not open its own window"
        kill -0 "$first_pid" || fail "the first instance ended when the second started"
        close_program
        app_pid=$first_pid
        close_program
        ;;
    keyboard-complete)
        download_to_the_end keys
        ;;
    keyboard-cancel)
        cancel_the_download keys
        ;;
    readme-pictures)
        readme_pictures
        ;;
    failure-pictures)
        failure_pictures
        ;;
    *)
        fail "unknown scenario $scenario"
        ;;
esac

echo "PASS: $scenario $language"
