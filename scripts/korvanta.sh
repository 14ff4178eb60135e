#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   korvanta.sh run   install what is missing, build, start the program
#   korvanta.sh test  install what is missing, build both widths, run every test
#   korvanta.sh build install what is missing, build both widths
# A second run only rebuilds what changed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
mode="${1:-test}"
jobs="$(nproc)"

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

install_packages() {
  local missing=() pkg arch_needed=0
  while read -r pkg; do
    pkg="${pkg%%#*}"; pkg="${pkg// /}"
    [ -z "$pkg" ] && continue
    if [[ "$pkg" == *:i386 ]]; then arch_needed=1; fi
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done < packages.txt
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  if [ $arch_needed = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure_and_build() {
  local dir="$1"; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  fi
  cmake --build "$dir" -j "$jobs"
}

build64() { configure_and_build build; }
build32() {
  configure_and_build build-i386 -DKORVANTA_GUI=OFF -DKORVANTA_BENCH=OFF \
    -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_EXE_LINKER_FLAGS=-m32 \
    -DCMAKE_SHARED_LINKER_FLAGS=-m32 -DCMAKE_LIBRARY_ARCHITECTURE=i386-linux-gnu \
    -DCMAKE_IGNORE_PREFIX_PATH=/usr/lib/x86_64-linux-gnu
}

install_packages
case "$mode" in
  run)
    build64
    exec build/bin/korvanta "${@:2}"
    ;;
  build)
    build64; build32
    ;;
  test)
    build64; build32
    export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
    status=0
    echo "== x86-64 tests"; (cd build && ctest --output-on-failure -j "$jobs") || status=1
    echo "== i386 tests";   (cd build-i386 && ctest --output-on-failure -j "$jobs") || status=1
    exit $status
    ;;
  *)
    echo "usage: $0 run|test|build" >&2; exit 2
    ;;
esac
