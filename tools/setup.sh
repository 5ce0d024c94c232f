#!/usr/bin/env bash
# Installs the Debian packages the build, the game and the tests need (only
# those missing), then configures and builds into build/: the targets named
# as arguments (./run builds only the program), or everything.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(build-essential cmake pkg-config libsdl2-dev libfreetype-dev libfontconfig-dev
          libpng-dev libgtest-dev libbenchmark-dev libfluidsynth-dev fonts-baekmuk
          fonts-unfonts-core fonts-nanum desktop-file-utils groff-base
          timgm6mb-soundfont xvfb xauth x11-apps python3 x11-utils xdotool openbox
          clang libclang-rt-14-dev libgraphviz-dev libzip-dev zip libespeak-ng-dev espeak-ng-data
          libjpeg-dev libsndfile1-dev)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo ${MORIVEL_CMAKE_ARGS:-} >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build -j"$(nproc)" "${targets[@]}"
