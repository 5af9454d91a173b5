#!/usr/bin/env bash
# Installs the build machine's packages and cross-builds the third-party libraries into a versioned cache
# outside the checkout. Sourced by scripts/test; safe to run again (a finished library is never rebuilt).
set -euo pipefail

DVK_CACHE=${DVK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qvt-deps}
DEPS_VERSION=1
PREFIX="$DVK_CACHE/v$DEPS_VERSION/prefix"
export DVK_CACHE PREFIX
JOBS=$(nproc)

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  wine wine64 libz-mingw-w64-dev libboost-dev libfmt-dev googletest cmake ninja-build ccache dpkg-dev xz-utils ca-certificates make
  unicode-cldr-core)
# Installs those of the named Debian packages that are not installed yet.
install_missing() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing: ${missing[*]}"
    as_root apt-get update -q
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}
install_missing "${packages[@]}"

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
mkdir -p "$PREFIX" "$DVK_CACHE/src"

fetch_sources() {
  # Source lists kept apart so the binary package lists stay untouched.
  local o=(-o "Dir::Etc::SourceList=$DVK_CACHE/apt-src/sources.list" -o Dir::Etc::SourceParts=/dev/null
           -o "Dir::State::Lists=$DVK_CACHE/apt-src/lists")
  if ! ls "$DVK_CACHE"/src/openssl_*.orig.tar.* "$DVK_CACHE"/src/libpng1.6_*.orig.tar.* \
          "$DVK_CACHE"/src/libjpeg-turbo_*.orig.tar.* "$DVK_CACHE"/src/benchmark_*.orig.tar.* >/dev/null 2>&1; then
    mkdir -p "$DVK_CACHE/apt-src/lists/partial"
    local uri
    uri=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
    [ -n "$uri" ] || uri=$(awk '/^deb /{print $2; exit}' /etc/apt/sources.list)
    printf 'deb-src %s bookworm main\n' "$uri" > "$DVK_CACHE/apt-src/sources.list"
    apt-get "${o[@]}" update -q
    (cd "$DVK_CACHE/src" && apt-get "${o[@]}" source --download-only openssl libpng1.6 libjpeg-turbo benchmark)
  fi
}

unpack() { # unpack <package> -> echo the unpacked directory
  local tarball dir
  tarball=$(ls "$DVK_CACHE"/src/"$1"_*.orig.tar.* | head -n1)
  dir="$DVK_CACHE/build/$1"
  rm -rf "$dir" && mkdir -p "$dir"
  tar -xf "$tarball" -C "$dir" --strip-components=1
  echo "$dir"
}

build_openssl() {
  [ -f "$PREFIX/.openssl-done" ] && return
  echo "== building OpenSSL"
  local d; d=$(unpack openssl)
  (cd "$d" && ./Configure mingw64 no-shared no-tests --cross-compile-prefix=x86_64-w64-mingw32- \
      --prefix="$PREFIX" --libdir=lib >/dev/null && make -j"$JOBS" build_libs >"$DVK_CACHE/openssl-build.log" 2>&1 && make install_dev >/dev/null)
  rm -rf "$d"; touch "$PREFIX/.openssl-done"
}

build_cmake_dep() { # build_cmake_dep <package> <marker> <cmake args...>
  local pkg=$1 marker=$2; shift 2
  [ -f "$PREFIX/.$marker-done" ] && return
  echo "== building $pkg"
  local d; d=$(unpack "$pkg")
  cmake -S "$d" -B "$d/_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DDVK_DEPS_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" "$@" >/dev/null
  cmake --build "$d/_build" -j"$JOBS" >/dev/null
  cmake --install "$d/_build" >/dev/null
  rm -rf "$d"; touch "$PREFIX/.$marker-done"
}

fetch_sources
build_openssl
build_cmake_dep libjpeg-turbo jpeg -DENABLE_SHARED=OFF -DWITH_JPEG8=ON -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=OFF -DWITH_SIMD=OFF
build_cmake_dep libpng1.6 png -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include

build_cmake_dep benchmark benchmark -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
  -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF

# Bench-only peers, built when scripts/bench asks for them (scripts/test and CI never do).
build_bench_deps() {
  if ! ls "$DVK_CACHE"/src/mimalloc_*.orig.tar.* >/dev/null 2>&1; then
    local o=(-o "Dir::Etc::SourceList=$DVK_CACHE/apt-src/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o "Dir::State::Lists=$DVK_CACHE/apt-src/lists")
    mkdir -p "$DVK_CACHE/apt-src/lists/partial"
    apt-get "${o[@]}" update -q
    (cd "$DVK_CACHE/src" && apt-get "${o[@]}" source --download-only mimalloc)
  fi
  build_cmake_dep mimalloc mimalloc -DMI_BUILD_SHARED=OFF -DMI_BUILD_TESTS=OFF -DMI_BUILD_OBJECT=OFF \
    -DMI_OVERRIDE=OFF -DMI_INSTALL_TOPLEVEL=ON
}

# Header-only libraries from the host, each through a folder holding only its own tree (never /usr/include).
mkdir -p "$PREFIX/boost-include" "$PREFIX/fmt-include"
[ -e "$PREFIX/boost-include/boost" ] || ln -s /usr/include/boost "$PREFIX/boost-include/boost"
[ -e "$PREFIX/fmt-include/fmt" ] || ln -s /usr/include/fmt "$PREFIX/fmt-include/fmt"

# Wine: a prefix of our own, booted once. Every Windows program, Wine's own included, starts through the launcher
# (randomisation off, see scripts/wine-run); of Wine's messages only its virtual-memory errors are shown.
WINE_RUN="$ROOT/scripts/wine-run"
export WINEPREFIX=${WINEPREFIX:-$DVK_CACHE/wineprefix} WINEDEBUG=-all,err+virtual WINEARCH=win64
# Whether randomisation can be switched off is decided once here, not at every start.
DVK_WINE_RANDOMISATION=$(env -u DVK_WINE_RANDOMISATION "$WINE_RUN" --decide)
export DVK_WINE_RANDOMISATION
if [ ! -f "$WINEPREFIX/.booted" ]; then
  echo "== initialising the Wine prefix"
  "$WINE_RUN" wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
  touch "$WINEPREFIX/.booted"
fi

# Used by the README commands once set-up is done.
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
export CCACHE_DIR=${CCACHE_DIR:-$DVK_CACHE/ccache} CCACHE_BASEDIR="$ROOT"

# One persistent wineserver and one Wine desktop process for the whole run, stopped at the end. The desktop is
# started here by a small holder with its standard handles on the null device: started by a test instead, it would
# inherit that test's output pipe and keep it open, so that CTest would count the test as running until the
# desktop ends.
start_wine() {
  wineserver -p 2>/dev/null || true  # one may be left over from an interrupted run: reuse it
  trap stop_wine EXIT
  mkdir -p "$BUILD_DIR"
  local holder="$BUILD_DIR/desktophold.exe" source="$ROOT/tools/desktophold/main.c" ready="$BUILD_DIR/desktophold.ready"
  if [ ! -f "$holder" ] || [ "$source" -nt "$holder" ]; then
    x86_64-w64-mingw32-gcc-posix -O2 -municode -o "$holder.tmp" "$source" && mv "$holder.tmp" "$holder"
  fi
  rm -f "$ready"
  "$WINE_RUN" "$holder" "Z:$ready" </dev/null >/dev/null 2>&1 &
  DESKTOP_HOLDER_PID=$!
  local i
  for i in $(seq 600); do
    [ -f "$ready" ] && return 0
    kill -0 "$DESKTOP_HOLDER_PID" 2>/dev/null || break
    sleep 0.2
  done
  echo "start_wine: the Wine desktop did not come up" >&2
  return 1
}

stop_wine() {
  [ -n "${DESKTOP_HOLDER_PID:-}" ] && kill "$DESKTOP_HOLDER_PID" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
}

configure_and_build() {
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DDVK_DEPS_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD_DIR" -j"$(nproc)"
}

# A virtual X display and the tools that look at it, for scripts/tray-xvfb only (scripts/test needs no display).
install_xvfb() {
  install_missing xvfb x11-utils x11-apps
}
