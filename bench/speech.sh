#!/usr/bin/env bash
# Prints what self-voicing costs the window thread: the pronunciation pass
# and the synthesis of a short line, a typical piece and a long one, with the
# seconds of speech each gives (Release build, Google Benchmark).
# Usage: bench/speech.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh morivel >/dev/null
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMORIVEL_BENCH=ON -DMORIVEL_TESTS=OFF >/dev/null
cmake --build build-bench -j"${JOBS:-3}" --target morivel_bench >/dev/null
echo "load: $(uptime)"
build-bench/morivel_bench --benchmark_filter='Synthesise|Pronounce' --benchmark_min_time=0.3
