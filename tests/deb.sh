#!/usr/bin/env bash
# `cpack -G DEB` in the build that made the program ($1) makes a Debian
# package that plays after it is installed: unpacked with dpkg-deb into a
# temporary root, the program found at ROOT/usr/games/morivel starts in a
# folder without a story, shows the shelf with the installed demo (found
# beside the program's folder), and plays it. Skipped (status 77) where
# the Debian tools are missing.
set -euo pipefail
build="$(cd "$(dirname "$1")" && pwd)"
for tool in dpkg-deb dpkg-shlibdeps cpack; do
  if ! command -v "$tool" >/dev/null; then
    echo "deb: skipped: $tool is not installed (apt-get install dpkg-dev cmake)"
    exit 77
  fi
done
work="$(mktemp -d /tmp/morivel-deb-XXXXXX)"
trap 'rm -rf "$work"' EXIT
fail() { echo "deb: $*"; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$(ls "$work"/out/morivel_*.deb)"
[ -f "$deb" ] || fail "no package made"
dpkg-deb -x "$deb" "$work/root"

# What the package declares.
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "section is not games"
depends="$(dpkg-deb -f "$deb" Depends)"
for need in libsdl2 libfluidsynth libzip fonts-baekmuk timgm6mb-soundfont; do
  grep -q "$need" <<<"$depends" || fail "Depends lacks $need: $depends"
done
for f in usr/games/morivel usr/share/man/man6/morivel.6.gz usr/share/applications/morivel.desktop \
         usr/share/icons/hicolor/48x48/apps/morivel.png usr/share/doc/morivel/copyright \
         usr/share/doc/morivel/changelog.gz usr/share/games/morivel/stories/demo/G_m_info.st; do
  [ -f "$work/root/$f" ] || fail "the package has no $f"
done

# Played from the unpacked root: the shelf shows the installed demo first;
# Enter plays it; its first entry has its text and its music.
mkdir -p "$work/nowhere" "$work/home"
cat >"$work/nowhere/play.txt" <<'SCRIPT'
tick 2
state
key RETURN
tick 8
key RETURN
tick 10
state
SCRIPT
out="$(cd "$work/nowhere" && HOME="$work/home" XDG_DATA_HOME="$work/home/data" timeout 60 \
       "$work/root/usr/games/morivel" --headless --script play.txt --trace trace.jsonl 2>"$work/err")" ||
  { cat "$work/err"; fail "the installed program failed"; }
first="$(sed -n 1p <<<"$out")"
second="$(sed -n 2p <<<"$out")"
grep -q "\"stories\":\[{\"name\":\"demo\",\"path\":\"$work/root/usr/share/games/morivel/stories/demo\",\"cover\":1}" \
  <<<"$first" || fail "the shelf does not show the installed demo: $first"
grep -q '"uCntGameStatus":"GS_PLAYING"' <<<"$second" && grep -q '"music":".\\\\Music\\\\sea.mid"' <<<"$second" ||
  fail "the installed demo does not play: $second"
! grep -q messagebox "$work/nowhere/trace.jsonl" || fail "the installed demo shows an error box"
echo "deb: ok ($(basename "$deb"), $(stat -c %s "$deb") bytes)"
