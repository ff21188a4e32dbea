#!/usr/bin/env bash
# Varkul: build, run and test from one script.
#   ./varkul.sh build   install what is missing, configure, build, stage build/Varkul/
#   ./varkul.sh run     build when needed and start the application
#   ./varkul.sh test    build when needed and run the whole suite through CTest
#   ./varkul.sh package build from a clean tree the setup package folder (.tar.gz)
#                       and the Debian package, into build-package/
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")"
ROOT=$PWD
BUILD=${VARKUL_BUILD_DIR:-$ROOT/build}

PACKAGES=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libsqlite3-dev qt6-svg-dev qt6-webengine-dev
  qt6-translations-l10n libgl-dev
  libgammu-dev libsodium-dev libsmpp34-dev libsecret-1-dev
  liborcus-dev libfreexl-dev
  libgtest-dev zlib1g-dev dbus-daemon
  fonts-noto-core xvfb xauth
  dpkg-dev file
)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "varkul: installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Asked after install_missing, which may have just installed ccache.
launcher=()
set_launcher() {
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
}

build() {
  install_missing
  set_launcher
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja "${launcher[@]}"
  fi
  cmake --build "$BUILD" -j "$(nproc)"
}

# A fresh build folder without tests; then the Debian package (CPack) and the
# setup package folder build-package/Varkset as varkul-setup_VERSION.tar.gz.
package() {
  install_missing
  set_launcher
  local out=${VARKUL_PACKAGE_DIR:-$ROOT/build-package}
  rm -rf "$out"
  cmake -S "$ROOT" -B "$out" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=Release -DVARKUL_BUILD_TESTS=OFF
  cmake --build "$out" -j "$(nproc)"
  (cd "$out" && cpack -G DEB)
  local version
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/CMakeCache.txt")
  tar -C "$out" -czf "$out/varkul-setup_$version.tar.gz" \
      --transform "s,^Varkset,varkul-setup_$version," Varkset
  ls -l "$out"/*.deb "$out"/*.tar.gz
}

case "${1:-}" in
  build)
    build ;;
  run)
    build
    cd "$BUILD/Varkul"
    exec ./varkul "${@:2}" ;;
  test)
    build
    cd "$BUILD"
    ctest --output-on-failure -j "$(nproc)" "${@:2}" ;;
  package)
    package ;;
  *)
    echo "usage: $0 build|run|test|package" >&2
    exit 2 ;;
esac
