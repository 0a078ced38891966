#!/usr/bin/env bash
# Checks the picture comparison on every committed reference: it must take the
# same picture with its text edges a shade lighter or softer, and
# refuse the page without text and the text with one glyph drawn as a box.
#
# usage: compare-picture-test.sh <references folder> <folder for results>
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
references=$1 out=$2
mkdir -p "$out"
failures=0 checked=0

expect() { # pass|fail reference picture what
    local verdict status=0
    verdict=$(bash "$here/compare-picture.sh" "$2" "$3" "$out/diff.png") || status=$?
    if [[ $1 == pass && $status -ne 0 ]] || [[ $1 == fail && $status -eq 0 ]]; then
        echo "FAIL: $(basename "$2") with $4: expected to $1, got: ${verdict:-a match}"
        failures=$((failures + 1))
    fi
}

for reference in "$references"/*.png; do
    name=$(basename "$reference" .png)
    background=$(convert "$reference" -format '%[pixel:p{0,0}]' info:)
    text_colour='#4E4E4E'
    [[ $name == *-header ]] && text_colour='#F5F5F5'

    # Where the drawing starts: the first glyph's top-left corner.
    read -r left top < <(convert "$reference" -bordercolor "$background" -border 1 -fuzz 25% -trim \
                             -format '%X %Y\n' info: | tr -d '+')
    left=$((left - 1)) top=$((top - 1))

    expect pass "$reference" "$reference" "itself"
    convert "$reference" -gamma 1.25 "$out/$name-lighter.png"
    expect pass "$reference" "$out/$name-lighter.png" "lighter edges"
    convert "$reference" -blur 0x0.5 "$out/$name-softer.png"
    expect pass "$reference" "$out/$name-softer.png" "softer edges"

    convert "$reference" -fill "$background" -colorize 100% "$out/$name-blank.png"
    expect fail "$reference" "$out/$name-blank.png" "no text"

    # One glyph of the smallest text (18 pixels) replaced by an outlined box.
    convert "$reference" -fill "$background" -stroke none -draw "rectangle $left,$top $((left + 13)),$((top + 17))" \
        -fill none -stroke "$text_colour" -draw "rectangle $((left + 1)),$((top + 1)) $((left + 12)),$((top + 16))" \
        "$out/$name-box.png"
    expect fail "$reference" "$out/$name-box.png" "a box for its first glyph"

    checked=$((checked + 1))
done

((checked > 0)) || { echo "FAIL: no references in $references"; exit 1; }
((failures == 0)) || exit 1
echo "PASS: the comparison takes anti-aliasing changes and refuses blank text and box glyphs in $checked references"
