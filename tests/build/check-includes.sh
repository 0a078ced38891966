#!/usr/bin/env bash
# The source folders include each other one way only:
#   app -> wizard -> (model, localisation, service, theme, async) -> errors, resources
#   app -> desktop -> async
#   app -> accessibility -> async
#   (service, desktop, accessibility) -> platform -> errors
# A header of a library that platform/ opens at its first use (GLib, GIO,
# libcurl) counts as an include of platform/: the functions it declares are
# the forwarders there. No folder may include one that (through any chain)
# includes it back, and no class (a header with its source file) may reach
# itself through others.
set -u
root=${1:?usage: check-includes.sh <source root>}
cd "$root" || exit 2

folders="app wizard desktop accessibility model localisation service theme async platform errors resources"

# What each folder may include besides itself.
allowed() {
    case $1 in
        app) echo "wizard desktop accessibility model localisation service theme async platform errors resources" ;;
        desktop|accessibility) echo "async platform errors resources" ;;
        wizard) echo "model localisation service theme async errors resources" ;;
        service) echo "model localisation theme async platform errors resources" ;;
        model|localisation|theme|async) echo "model localisation service theme async errors resources" ;;
        platform) echo "errors" ;;
        errors|resources) echo "errors resources" ;;
    esac
}

# The project's includes of a file, with a library header platform/ stands for
# written as that platform header.
includes_of() {
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$1"
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$1" | while IFS= read -r header; do
        case $header in
            gio/*|glib.h|glib/*|glib-object.h|gobject/*) echo platform/GLibLibrary.h ;;
            curl/*) echo platform/CurlLibrary.h ;;
        esac
    done
}

status=0
folder_edges=$(mktemp)
file_edges=$(mktemp)
trap 'rm -f "$folder_edges" "$file_edges"' EXIT

for from in $folders; do
    [ -d "$from" ] || continue
    while IFS= read -r file; do
        while IFS= read -r included; do
            to=${included%%/*}
            case " $folders " in *" $to "*) ;; *) continue ;; esac
            [ -e "$included" ] || continue
            [ "${file%.*}" != "${included%.*}" ] && echo "${file%.*} ${included%.*}" >> "$file_edges"
            [ "$to" = "$from" ] && continue
            echo "$from $to" >> "$folder_edges"
            case " $(allowed "$from") " in
                *" $to "*) ;;
                *) echo "$file includes $included: $from may not include $to"; status=1 ;;
            esac
        done < <(includes_of "$file")
    done < <(find "$from" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
done

# tsort reports any loop in the graph it is given.
for graph in "$folder_edges" "$file_edges"; do
    kind=$([ "$graph" = "$folder_edges" ] && echo folders || echo classes)
    if ! loops=$(tsort "$graph" 2>&1 >/dev/null) || [ -n "$loops" ]; then
        echo "the $kind include each other in a circle:"
        echo "$loops"
        status=1
    fi
done

[ $status -eq 0 ] && echo "includes run one way"
exit $status
