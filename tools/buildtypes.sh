#!/usr/bin/env bash
# Builds every build type with GCC and with Clang, warnings as errors, the
# tests and benchmarks included, each into build-<compiler>-<type>/, and
# prints a table of the results. Not part of ./test (eight full builds);
# run it after a change to compiler flags or to code that warnings touch.
#   tools/buildtypes.sh [JOBS]
set -uo pipefail
cd "$(dirname "$0")/.."
jobs="${1:-6}"
status=0
printf '%-6s %-15s %-6s %s\n' cc type result seconds
for cc in gcc clang; do
  case $cc in gcc) cxx=g++ ;; clang) cxx=clang++ ;; esac
  for type in Debug RelWithDebInfo Release MinSizeRel; do
    dir="build-$cc-$type"
    start=$(date +%s)
    if CC=$cc CXX=$cxx cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=$type -DMORIVEL_WERROR=ON \
         -DMORIVEL_BENCH=ON >"$dir.log" 2>&1 &&
       cmake --build "$dir" -j"$jobs" >>"$dir.log" 2>&1; then
      result=ok
    else
      result="FAILED ($dir.log)"
      status=1
    fi
    printf '%-6s %-15s %-6s %s\n' $cc $type "$result" $(( $(date +%s) - start ))
  done
done
exit $status
