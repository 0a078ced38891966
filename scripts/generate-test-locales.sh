#!/bin/sh
# Generates the locales the language tests start the program in. Needs root
# only when one of them is missing; running it again changes nothing.
set -eu

config=/etc/locale.gen
missing=0
as_root=""
[ "$(id -u)" -eq 0 ] || as_root=sudo

for name in ja_JP.UTF-8 zh_CN.UTF-8 en_US.UTF-8; do
    installed=$(echo "$name" | sed 's/UTF-8$/utf8/')
    if locale -a | grep -qx "$installed"; then
        continue
    fi
    missing=1
    if ! grep -qx "$name UTF-8" "$config" 2>/dev/null; then
        echo "$name UTF-8" | $as_root tee -a "$config" >/dev/null
    fi
done

if [ "$missing" -eq 1 ]; then
    $as_root locale-gen
fi
