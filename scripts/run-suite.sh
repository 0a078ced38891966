#!/usr/bin/env bash
# Runs inside the test X server (see test.sh): CTest first, then each test
# program whole in one process, since tests that pass alone can still fail
# together. Reports every failure before failing.
set -uo pipefail

build=$1
cd "$build"
failed=()

# KESTRUNE_CTEST_EXCLUDE: a regular expression of CTest names this run leaves out.
ctest --output-on-failure -j "$(nproc)" ${KESTRUNE_CTEST_EXCLUDE:+-E "$KESTRUNE_CTEST_EXCLUDE"} || failed+=(ctest)

for program in tests/tests_*; do
  [[ -x $program ]] || continue
  echo "=== $(basename "$program"), whole"
  "$program" --gtest_brief=1 || failed+=("$(basename "$program")")
done

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "All tests passed."
