#!/usr/bin/env bash
# Fails when a readable-strings search of the program finds one of the update
# service's addresses, or the path of one, in plain text.
#   check-hidden-endpoints.sh PROGRAM URL...
set -euo pipefail

program=$1
shift

found=$(strings -a -n 4 "$program")
status=0

for url in "$@"; do
  address=${url%%\?*}
  for needle in "$address" "/${address#*://*/}"; do
    if grep -qF -- "$needle" <<<"$found"; then
      echo "found \"$needle\" in plain text in $program"
      status=1
    fi
  done
done

exit $status
