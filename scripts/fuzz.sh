#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan, JUCE assertions) in
# build-fuzz/ and runs each for SECONDS, one after the other:
#
#   bash scripts/fuzz.sh 60                     every target for 60 s
#   bash scripts/fuzz.sh 600 replies            one target
#   bash scripts/fuzz.sh --runs 10000000 replies  until that many executions
#
# Each run starts from the committed seeds (fuzz/corpus/<target>) plus what
# earlier runs found (build-fuzz/corpus/<target>). A crash stops the script,
# leaving the input as build-fuzz/crash-* to turn into a test case.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTRUNE_FUZZ_BUILD_DIR:-$root/build-fuzz}
usage="usage: $0 SECONDS [TARGET...] | $0 --runs COUNT [TARGET...]"
if [[ ${1:-} == --runs ]]; then
  limit=(-runs="${2:?$usage}")
  what="${2} executions"
  shift 2
else
  limit=(-max_total_time="${1:?$usage}")
  what="${1}s"
  shift
fi
targets=("$@")
((${#targets[@]})) || targets=(replies translation_table font_archive installer_file_name content_range resume_record retry_after content_digest)

bash "$root/scripts/install-deps.sh"

# The same cache as the test builds (see test.sh), so that a fresh clone compiles only what changed.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
fi

CC=clang-14 CXX=clang++-14 cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  log=$build/fuzz_$target.log
  mkdir -p "$corpus"
  # JUCE's zip directory search refills its read buffer at every 22-byte step
  # back, so each input costs far more as it grows; every header, the split and
  # all three kinds of deflate block fit well within 2 KiB.
  max_len=16384
  [[ $target == font_archive ]] && max_len=2048
  echo "=== fuzz_$target for $what (log: $log)"
  if ! "$build/fuzz_$target" "${limit[@]}" -max_len=$max_len -timeout=10 -rss_limit_mb=2560 \
       -print_final_stats=1 -artifact_prefix="$build/" "$corpus" "$root/fuzz/corpus/$target" > "$log" 2>&1; then
    grep -E 'ERROR|runtime error|Assertion|SUMMARY|Test unit written' "$log" >&2 || tail -20 "$log" >&2
    echo "fuzz_$target found a fault; the input is in $build" >&2
    status=1
    continue
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::average_exec_per_sec' "$log"
done
exit $status
