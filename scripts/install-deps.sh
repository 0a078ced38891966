#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the run command need.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  juce-modules-source libcurl4-openssl-dev libfmt-dev libutfcpp-dev libcpp-httplib-dev
  libfreetype-dev pkg-config cmake ninja-build g++ libgtest-dev
  xvfb xauth xdotool x11-apps imagemagick zenity locales curl
  libdeflate-dev libx11-dev libxdamage-dev libxfixes-dev iproute2 openssl libssl-dev
  clang-14 libclang-rt-14-dev ccache
  libglib2.0-dev dbus-daemon dbus-bin librsvg2-bin dpkg-dev file x11-utils
  lintian appstream desktop-file-utils
  glib-networking gsettings-desktop-schemas libproxy1-plugin-webkit at-spi2-core python3-pyatspi libatspi2.0-dev
  gir1.2-atspi-2.0 python3-gi orca stress-ng
  xsettingsd sway xwayland grim
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
