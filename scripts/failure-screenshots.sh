#!/usr/bin/env bash
# Takes pictures of what the pages say when something fails, one for each
# cause they explain (a missing installer in every language; the other causes
# spread over English, Japanese and Simplified Chinese).
#
# usage: scripts/failure-screenshots.sh [build dir] [output dir]
exec bash "$(dirname "${BASH_SOURCE[0]}")/docs-screenshots.sh" --failures "$@"
