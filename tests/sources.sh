#!/usr/bin/env bash
# Checks the source lists of cmake/sources.cmake against src/: every .cpp
# file under src/ is named in exactly one list, every name there is a file,
# and each list is sorted (one file a line keeps merges simple).
# Usage: sources.sh [MORIVEL]   (the program is not used)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
lists="$root/cmake/sources.cmake"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail=0
# The names of each set(...) block, one file a line, with the block's name.
awk '/^set\(/ { name = $1; sub(/^set\(/, "", name); next }
     /^\)/ { name = ""; next }
     name != "" && $1 ~ /\.cpp$/ { print name, $1 }' "$lists" >"$work/listed"
[ -s "$work/listed" ] || { echo "sources: no source names found in cmake/sources.cmake"; exit 1; }

(cd "$root/src" && find . -name '*.cpp' | sed 's|^\./||' | LC_ALL=C sort) >"$work/files"
cut -d' ' -f2 "$work/listed" | LC_ALL=C sort >"$work/names"
while read -r f; do
  echo "sources: src/$f is in no list of cmake/sources.cmake"
  fail=1
done < <(LC_ALL=C comm -23 "$work/files" <(LC_ALL=C sort -u "$work/names"))
while read -r f; do
  echo "sources: $f is listed in cmake/sources.cmake but is not a file under src/"
  fail=1
done < <(LC_ALL=C comm -13 "$work/files" <(LC_ALL=C sort -u "$work/names"))
while read -r f; do
  echo "sources: $f is listed more than once in cmake/sources.cmake"
  fail=1
done < <(uniq -d "$work/names")
for name in $(cut -d' ' -f1 "$work/listed" | uniq); do
  awk -v n="$name" '$1 == n { print $2 }' "$work/listed" >"$work/one"
  if ! LC_ALL=C sort -c "$work/one" 2>/dev/null; then
    echo "sources: the list $name in cmake/sources.cmake is not sorted"
    fail=1
  fi
done
[ "$fail" -eq 0 ] && echo "sources: every source is listed once"
exit "$fail"
