#!/usr/bin/env bash
# Plays the reference story headless from the scripts in tests/reference/
# (the demo as it was when the outputs were recorded, kept apart so that the
# bundled demo can change) and compares everything a run puts out with the
# outputs recorded there: the state lines, the trace and the screenshots byte for byte, the captured
# audio by its SHA-256. Drawing and mixing may get faster; what they produce
# may not change. Each script is played once more without --audio-out (music
# nobody hears is not synthesised): its state lines, trace and shots must be
# the same.
# Usage: reference.sh MORIVEL [--record]   (--record rewrites the outputs)
set -euo pipefail
bin="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
ref="$here/reference"
demo="$here/reference/story"
record="${2:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Headless runs keep player data and settings only where these name a folder:
# the outputs must not depend on what earlier runs left there.
unset XDG_DATA_HOME XDG_CONFIG_HOME

fail=0
for script in "$ref"/*.txt; do
  name="$(basename "$script" .txt)"
  mkdir -p "$work/$name"
  (cd "$work/$name" &&
   timeout 120 "$bin" --headless --script "$script" --data "$demo" \
     --trace "$name.trace" --audio-out "$name.wav" >"$name.state")
  sha256sum <"$work/$name/$name.wav" | cut -d' ' -f1 >"$work/$name/$name.wav.sha256"
  rm "$work/$name/$name.wav"
  for out in "$work/$name"/*; do
    file="$(basename "$out")"
    if [ "$record" = "--record" ]; then
      cp "$out" "$ref/$file"
    elif ! cmp -s "$out" "$ref/$file"; then
      echo "reference: $name: $file differs from tests/reference/$file"
      fail=1
    fi
  done
  [ "$record" = "--record" ] && continue
  mkdir -p "$work/$name-unheard"
  (cd "$work/$name-unheard" &&
   timeout 120 "$bin" --headless --script "$script" --data "$demo" \
     --trace "$name.trace" >"$name.state")
  for out in "$work/$name-unheard"/*; do
    file="$(basename "$out")"
    if ! cmp -s "$out" "$ref/$file"; then
      echo "reference: $name without --audio-out: $file differs from tests/reference/$file"
      fail=1
    fi
  done
done
[ "$fail" -eq 0 ] && echo "reference: every output matches"
exit "$fail"
