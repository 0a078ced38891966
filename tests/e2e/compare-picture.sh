#!/usr/bin/env bash
# Compares a picture with its reference, as the end-to-end runs do.
#
# usage: compare-picture.sh <reference.png> <picture.png> <diff.png>
#
# Exit 0 when they match. Otherwise exit 1, write the differences (in red) to
# diff.png and say on stdout how far apart they are.
set -euo pipefail

reference=$1 picture=$2 diff=$3

# ImageMagick's colour distance above which a pixel counts as different: loose
# enough for anti-aliased edges that come out a shade lighter or darker.
pixel_fuzz=25%
# Differing pixels allowed, in thousandths of the reference's drawn pixels
# (those not of its background colour). A single box in place of an 18-pixel
# glyph changes about a hundred pixels, a few per cent of a line of text; no
# text at all changes every drawn pixel.
allowed_per_mille=15

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

differing_pixels() { # a.png b.png [diff.png]
    local output
    output=$(compare -metric AE -fuzz "$pixel_fuzz" "$1" "$2" "${3:-null:}" 2>&1 >/dev/null) || true
    if [[ ! $output =~ ^[0-9]+$ ]]; then
        echo "cannot compare $1 with $2: $output"
        exit 1
    fi
    echo "$output"
}

[[ -f $reference ]] || { echo "there is no reference $reference"; exit 1; }
[[ -f $picture ]] || { echo "there is no picture $picture"; exit 1; }

reference_size=$(identify -format '%wx%h' "$reference")
picture_size=$(identify -format '%wx%h' "$picture")
[[ $reference_size == "$picture_size" ]] || { echo "$picture is $picture_size, its reference $reference_size"; exit 1; }

# The background is the colour of the top-left corner, outside any text.
background=$(convert "$reference" -format '%[pixel:p{0,0}]' info:)
convert "$reference" -fill "$background" -colorize 100% "$scratch/background.png"
drawn=$(differing_pixels "$reference" "$scratch/background.png")
if ((drawn < 100)); then
    echo "the reference $reference shows almost nothing ($drawn drawn pixels)"
    exit 1
fi

allowed=$((drawn * allowed_per_mille / 1000))
differing=$(differing_pixels "$reference" "$picture" "$scratch/diff.png")
if ((differing > allowed)); then
    cp "$scratch/diff.png" "$diff"
    echo "$differing pixels differ (allowed $allowed of $drawn drawn)"
    exit 1
fi
rm -f "$diff"
