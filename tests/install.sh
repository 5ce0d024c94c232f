#!/usr/bin/env bash
# `cmake --install` of the build that made the program ($1) puts the program,
# the manual page, the desktop entry, the icons, the documents and the demo
# story in their standard places (the games layout), and each of them is
# what it claims to be.
set -euo pipefail
build="$(cd "$(dirname "$1")" && pwd)"
prefix="$(mktemp -d /tmp/morivel-install-XXXXXX)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

sizes=(16 32 48 64 128 256)
expected="games/morivel
share/applications/morivel.desktop
share/man/man6/morivel.6.gz"
for f in README.md story-format.md packaging.md copyright changelog.gz; do expected+=$'\n'"share/doc/morivel/$f"; done
expected+=$'\n'"$(cd "$(dirname "$0")/../stories" && find demo -type f | sed 's|^|share/games/morivel/stories/|')"
for n in "${sizes[@]}"; do expected+=$'\n'"share/icons/hicolor/${n}x${n}/apps/morivel.png"; done
# The browser build goes with it once it has been built (web/build).
site="$(cd "$(dirname "$0")/.." && pwd)/build-web/site"
if [ -d "$site" ]; then
  while read -r f; do expected+=$'\n'"share/morivel/web/$f"; done < <(cd "$site" && find . -type f | sed 's|^\./||')
fi
got="$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
if [ "$got" != "$(LC_ALL=C sort <<<"$expected")" ]; then
  echo "installed files differ from the expected ones:"
  diff <(LC_ALL=C sort <<<"$expected") <(echo "$got") || true
  exit 1
fi

fail() { echo "$*"; exit 1; }
# The installed program runs from anywhere and says its version.
(cd / && "$prefix/games/morivel" -V) | grep -q '^morivel [0-9]' || fail "installed program does not run"
# Each icon is a PNG of the size its folder names.
for n in "${sizes[@]}"; do
  f="$prefix/share/icons/hicolor/${n}x${n}/apps/morivel.png"
  sig="$(od -An -tx1 -N8 "$f" | tr -d ' \n')"
  [ "$sig" = "89504e470d0a1a0a" ] || fail "$f is not a PNG"
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$f")
  w=$(( (w0 << 24) | (w1 << 16) | (w2 << 8) | w3 )); h=$(( (h0 << 24) | (h1 << 16) | (h2 << 8) | h3 ))
  [ "$w" = "$n" ] && [ "$h" = "$n" ] || fail "$f is ${w}x${h}, not ${n}x${n}"
done
# The manual page carries the version and formats without warnings; the
# desktop entry is valid and starts the installed program by name.
man="$(gzip -dc "$prefix/share/man/man6/morivel.6.gz")"
grep -q "morivel $("$prefix/games/morivel" -V | cut -d' ' -f2)" <<<"$man" ||
  fail "manual page without the program's version"
if command -v groff >/dev/null; then
  out="$(groff -man -ww -z <<<"$man" 2>&1)"
  [ -z "$out" ] || fail "groff: $out"
fi
desktop="$prefix/share/applications/morivel.desktop"
grep -q '^Exec=morivel ' "$desktop" && grep -q '^Icon=morivel$' "$desktop" || fail "desktop entry names another program or icon"
# A file manager offers the program for a story folder or a zip, and hands it the one chosen.
grep -q '^MimeType=inode/directory;application/zip;$' "$desktop" || fail "desktop entry takes no folder or zip"
grep -q '^Exec=morivel %f$' "$desktop" || fail "desktop entry does not pass the file chosen"
# The installed demo is a clean story.
"$prefix/games/morivel" --check --werror --data "$prefix/share/games/morivel/stories/demo" >/dev/null ||
  fail "the installed demo does not check clean"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi
# With the browser build installed, the installed program exports a story
# with it, finding it beside itself.
if [ -d "$site" ]; then
  "$prefix/games/morivel" --new "$prefix/tale" >/dev/null
  said="$("$prefix/games/morivel" --export-web "$prefix/tale" "$prefix/site")" || fail "the installed program does not export"
  grep -q "the browser build from $prefix/share/morivel/web\$" <<<"$said" || fail "the export took another browser build: $said"
  zcat "$prefix/site/morivel.wasm.gz" | cmp -s - "$site/morivel.wasm" || fail "the exported engine is not the installed one"
fi
echo "install: ok"
