#!/bin/sh
# Generates the locales the language tests start the program in.
# Run as root; running it again changes nothing.
set -eu

locales="ja_JP.UTF-8 zh_CN.UTF-8 en_US.UTF-8"
config=/etc/locale.gen
missing=""

for name in $locales; do
    normalised=$(echo "$name" | sed 's/UTF-8/utf8/')
    if ! locale -a | grep -qx "$normalised"; then
        missing="$missing $name"
    fi
    if ! grep -qx "$name UTF-8" "$config" 2>/dev/null; then
        echo "$name UTF-8" >> "$config"
    fi
done

if [ -n "$missing" ]; then
    locale-gen
fi
