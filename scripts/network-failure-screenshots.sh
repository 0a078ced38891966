#!/usr/bin/env bash
# Takes pictures of what the program shows when the network fails: the
# Welcome page when the update service refuses the connection, and the
# Finished page when the download link's server refuses, its host is unknown,
# or its certificate is not trusted.
#
# usage: scripts/network-failure-screenshots.sh [build dir] [output dir]
exec bash "$(dirname "${BASH_SOURCE[0]}")/docs-screenshots.sh" --network-failures "$@"
