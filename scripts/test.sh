#!/usr/bin/env bash
# Builds everything and runs the whole test suite under a virtual X server:
# every test alone through CTest, then every test program whole, once.
# Installs what is missing first (apt-get, as root or through sudo).
#
#   bash scripts/test.sh              optimised build in build/
#   bash scripts/test.sh --sanitize   ASan + UBSan + JUCE assertions in build-sanitize/
#   bash scripts/test.sh --all        both, then every fuzz target for a short
#                                     while (KESTRUNE_FUZZ_SECONDS, 30 s each): what CI runs
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sanitize=0

for arg in "$@"; do
  case $arg in
    --sanitize) sanitize=1 ;;
    --all)
      bash "$root/scripts/test.sh"
      bash "$root/scripts/test.sh" --sanitize
      exec bash "$root/scripts/fuzz.sh" "${KESTRUNE_FUZZ_SECONDS:-30}" ;;
    *) echo "usage: $0 [--sanitize | --all]" >&2; exit 2 ;;
  esac
done

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/generate-test-locales.sh"

# CI holds the line on warnings; a developer's newer compiler shouldn't break their build.
if [[ ${CI:-} == true ]]; then
  options=(-DKESTRUNE_WARNINGS_AS_ERRORS=ON)
else
  options=(-DKESTRUNE_WARNINGS_AS_ERRORS=OFF)
fi

# ccache, where present, keeps JUCE's modules from compiling again on every fresh build directory.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  # Paths inside the checkout count relative to it, so another clone finds the same objects.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  # Builds with debug information would otherwise be told apart by their directory.
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
fi

if ((sanitize)); then
  build=${KESTRUNE_SANITIZE_BUILD_DIR:-$root/build-sanitize}
  options+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_SANITIZE=ON)
  # Stop at the first report of either sanitizer; leaks inside the system
  # libraries listed in the suppression file are theirs.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0
else
  build=${KESTRUNE_BUILD_DIR:-$root/build}
  options+=(-DCMAKE_BUILD_TYPE=Release)
fi

cmake -S "$root" -B "$build" -G Ninja "${options[@]}"
cmake --build "$build" -j "$(nproc)"

cd "$build"
# Tests come and go on one X server; -noreset keeps it from resetting (and
# forgetting its atoms) whenever the last of them disconnects.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$root/scripts/run-suite.sh" "$build"
