#!/usr/bin/env bash
# The Windows build: cross-builds vantrel.exe and the test programs with mingw-w64 and runs the
# platform and core tests under Wine.
#
#   scripts/windows-build.sh            install what is missing, build, run the tests
#   scripts/windows-build.sh --no-test  build only
#
# Everything lands in build-windows/ (override with VANTREL_WIN_BUILD): sysroot/ holds our own
# mingw builds of SQLite, libsodium, Brotli, GoogleTest and the headers of cpp-httplib,
# nlohmann-json and ICU, made from Debian's source packages, and Boost's headers; wine/ is the
# Wine prefix the programs run in; the rest is the CMake build. Safe to run again: what is built
# is kept.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${VANTREL_WIN_BUILD:-$ROOT/build-windows}
SYSROOT=$BUILD/sysroot
DEPS=$BUILD/deps
PREFIX=$BUILD/wine
JOBS=${JOBS:-4}
TOOLCHAIN=$ROOT/cmake/mingw-w64.cmake
HOST=x86_64-w64-mingw32
RUN_TESTS=1
for arg in "$@"; do
  case $arg in
    --no-test) RUN_TESTS=0 ;;
    *) echo "windows-build.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

say() { printf '== %s\n' "$*"; }
started=$SECONDS
lap() { printf '== %s (%ss)\n' "$1" $((SECONDS - started)); }

# --- Packages: the toolchain, Wine and what the dependency builds need ------------------------
PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 cmake ninja-build
          pkg-config autoconf automake libtool make dpkg-dev tcl googletest libicu-dev
          imagemagick curl ca-certificates tzdata libboost1.81-dev)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
apt_updated=0
apt_update_once() {
  if [ $apt_updated = 0 ]; then
    $sudo apt-get update -qq
    apt_updated=1
  fi
}
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^ii' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  apt_update_once
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
lap "toolchain and Wine ready"

mkdir -p "$SYSROOT/include" "$SYSROOT/lib/pkgconfig" "$SYSROOT/stamps" "$DEPS"

# Debian's compiler cache, when the machine has it, for the dependencies as for our own build
# (CMakeLists.txt): paths below the source folder are hashed relative to it, so that another
# clone finds what an earlier one compiled.
CC_WIN=$HOST-gcc-posix
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
  CC_WIN="ccache $CC_WIN"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# A dependency is built once; its stamp records the recipe it was built with.
built() { [ -f "$SYSROOT/stamps/$1" ] && [ "$(cat "$SYSROOT/stamps/$1")" = "$2" ]; }
stamp() { echo "$2" > "$SYSROOT/stamps/$1"; }

# Debian's source packages need a deb-src entry: one beside the machine's own deb entries, for
# the same archives.
ensure_deb_src() {
  if apt-cache showsrc sqlite3 2>/dev/null | grep -q '^Package:'; then return; fi
  local list=/etc/apt/sources.list.d/vantrel-deb-src
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # The main archive only: the security archive does not always serve the sources it lists.
    awk 'BEGIN { RS = ""; ORS = "\n\n" } /Types: deb/ && !/security/ { sub(/Types: deb/, "Types: deb-src"); print }' \
      /etc/apt/sources.list.d/debian.sources | $sudo tee "$list.sources" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    sed -n '/security/d; s/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list | $sudo tee "$list.list" >/dev/null
  fi
  apt_updated=0
  apt_update_once
}

# Unpacks Debian's source package $1 under deps/ and prints its folder.
source_of() {
  local pkg=$1 dir
  dir=$(find "$DEPS" -maxdepth 1 -type d -name "$2-*" | head -n1)
  if [ -z "$dir" ]; then
    ensure_deb_src
    (cd "$DEPS" && apt-get source -qq "$pkg" >/dev/null 2>&1)
    dir=$(find "$DEPS" -maxdepth 1 -type d -name "$2-*" | head -n1)
  fi
  [ -n "$dir" ] || { echo "windows-build.sh: no source for $pkg" >&2; exit 1; }
  echo "$dir"
}

cmake_dep() {  # cmake_dep SOURCE BUILD [options...]
  local src=$1 bld=$2
  shift 2
  cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DVANTREL_WIN_SYSROOT="$SYSROOT" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$SYSROOT" "${launcher[@]}" "$@" >/dev/null
  cmake --build "$bld" -j "$JOBS" >/dev/null
  cmake --install "$bld" >/dev/null
}

# SQLite: Debian's source has no amalgamation; its own build makes sqlite3.c, which we compile.
dep_sqlite() {
  built sqlite 1 && return 0
  say "building SQLite"
  src=$(source_of sqlite3 sqlite3)
  rm -rf "$DEPS/sqlite-build" && mkdir -p "$DEPS/sqlite-build"
  (cd "$DEPS/sqlite-build" && "$src/configure" --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null)
  (cd "$DEPS/sqlite-build" &&
     $CC_WIN -O2 -DSQLITE_THREADSAFE=1 -D_WIN32_WINNT=0x0A00 -c sqlite3.c -o sqlite3.o &&
     $HOST-ar rcs libsqlite3.a sqlite3.o)
  cp "$DEPS/sqlite-build/sqlite3.h" "$src/src/sqlite3ext.h" "$SYSROOT/include/"
  cp "$DEPS/sqlite-build/libsqlite3.a" "$SYSROOT/lib/"
  stamp sqlite 1
}

# libsodium: autotools; its autogen must not fetch newer config scripts.
dep_sodium() {
  built sodium 1 && return 0
  say "building libsodium"
  src=$(source_of libsodium libsodium)
  if [ ! -x "$src/configure" ]; then
    (cd "$src" && DO_NOT_UPDATE_CONFIG_SCRIPTS=1 ./autogen.sh -s >/dev/null 2>&1)
  fi
  rm -rf "$DEPS/sodium-build" && mkdir -p "$DEPS/sodium-build"
  (cd "$DEPS/sodium-build" &&
     "$src/configure" --host=$HOST --prefix="$SYSROOT" --disable-shared --enable-static \
       CC="$CC_WIN" CFLAGS="-O2" >/dev/null &&
     make -s -j "$JOBS" >/dev/null 2>&1 && make -s install >/dev/null)
  # Static linking: the headers must not ask for the DLL's imports.
  sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DSODIUM_STATIC=1/' "$SYSROOT/lib/pkgconfig/libsodium.pc"
  stamp sodium 1
}

# Brotli: CMake; its static libraries carry a "-static" suffix, so our .pc files name them.
dep_brotli() {
  built brotli 1 && return 0
  say "building Brotli"
  src=$(source_of brotli brotli)
  rm -rf "$DEPS/brotli-build"
  cmake_dep "$src" "$DEPS/brotli-build" -DBROTLI_DISABLE_TESTS=ON
  for lib in common dec enc; do
    req=""
    [ $lib = common ] || req="Requires.private: libbrotlicommon"
    cat > "$SYSROOT/lib/pkgconfig/libbrotli$lib.pc" <<PC
prefix=$SYSROOT
includedir=\${prefix}/include
libdir=\${prefix}/lib
Name: libbrotli$lib
Description: Brotli $lib library (static)
Version: 1.0.9
$req
Cflags: -I\${includedir}
Libs: -L\${libdir} -lbrotli$lib-static $([ $lib = common ] || echo -lbrotlicommon-static)
PC
  done
  rm -f "$SYSROOT"/lib/libbrotli*.dll.a "$SYSROOT"/bin/libbrotli*.dll
  stamp brotli 1
}

# cpp-httplib: Debian's packaged header only declares; the full header is in its source.
dep_httplib() {
  built httplib 1 && return 0
  say "taking cpp-httplib's header"
  src=$(source_of cpp-httplib cpp-httplib)
  cp "$src/httplib.h" "$SYSROOT/include/"
  cat > "$SYSROOT/lib/pkgconfig/cpp-httplib.pc" <<PC
prefix=$SYSROOT
includedir=\${prefix}/include
Name: cpp-httplib
Description: A C++ header-only HTTP/HTTPS server and client library
Version: 0.11.4
Cflags: -I\${includedir}
Libs: -lws2_32
PC
  stamp httplib 1
}

# Boost: the loopback bridge uses Asio and Beast, which are headers only; Debian's headers are the
# same for every target. FindBoost reads the version from boost/version.hpp.
dep_boost() {
  built boost 1 && return 0
  say "taking Boost's headers"
  rm -rf "$SYSROOT/include/boost"
  cp -r /usr/include/boost "$SYSROOT/include/"
  stamp boost 1
}

# nlohmann-json: headers and its CMake package files.
dep_json() {
  built json 1 && return 0
  say "installing nlohmann-json"
  src=$(source_of nlohmann-json3 nlohmann-json3)
  rm -rf "$DEPS/json-build"
  cmake_dep "$src" "$DEPS/json-build" -DJSON_BuildTests=OFF -DJSON_Install=ON
  stamp json 1
}

# ICU: Windows ships it as the system's icu.dll with the C interface and unversioned names.
# We take ICU's own headers (Debian's, C interface only) and bind the few functions we use at
# run time (src/platform/windows/icu_binding.cpp), so no ICU library is linked.
dep_icu() {
  built icu 1 && return 0
  say "taking ICU's headers"
  rm -rf "$SYSROOT/include/icu" && mkdir -p "$SYSROOT/include/icu"
  cp -r /usr/include/unicode "$SYSROOT/include/icu/"
  cat > "$SYSROOT/lib/pkgconfig/icu-uc.pc" <<PC
prefix=$SYSROOT
includedir=\${prefix}/include/icu
Name: icu-uc
Description: ICU's C interface as Windows' icu.dll offers it
Version: $(dpkg-query -W -f='${Version}' libicu-dev | cut -d- -f1)
Cflags: -I\${includedir} -DU_DISABLE_RENAMING=1 -DU_SHOW_CPLUSPLUS_API=0 -DU_STATIC_IMPLEMENTATION
Libs:
PC
  stamp icu 1
}

# GoogleTest, with Windows' own threads (not winpthreads), as its headers expect on Windows.
dep_gtest() {
  built gtest 1 && return 0
  say "building GoogleTest"
  rm -rf "$DEPS/gtest-build"
  cmake_dep /usr/src/googletest "$DEPS/gtest-build" -Dgtest_disable_pthreads=ON -DINSTALL_GTEST=ON
  stamp gtest 1
}
# The dependencies are built side by side (each is mostly one process at a time), each telling
# its output only when it fails.
deps=(sqlite sodium brotli httplib boost json icu gtest)
need_sources=0
for dep in "${deps[@]}"; do built "$dep" 1 || need_sources=1; done
[ $need_sources = 0 ] || ensure_deb_src
pids=()
for dep in "${deps[@]}"; do
  built "$dep" 1 || say "building $dep (its output: $DEPS/$dep.log)"
  dep_"$dep" >"$DEPS/$dep.log" 2>&1 &
  pids+=($!)
done

# --- The Wine prefix, made while the dependencies build --------------------------------------
export WINEPREFIX=$PREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
if [ ! -f "$PREFIX/.vantrel-ready" ]; then
  say "creating the Wine prefix"
  rm -rf "$PREFIX"
  wine wineboot --init >/dev/null 2>&1
  wine winecfg -v win10 >/dev/null 2>&1
  wineserver -w
  touch "$PREFIX/.vantrel-ready"
fi

failed=()
for i in "${!deps[@]}"; do
  if ! wait "${pids[$i]}"; then
    failed+=("${deps[$i]}")
    cat "$DEPS/${deps[$i]}.log" >&2
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "windows-build.sh: building ${failed[*]} failed" >&2; exit 1; }
lap "dependencies and the Wine prefix ready"

# One wine server for all the runs below (a new one per run costs seconds), ended at exit. Its
# background programs (services, the hidden desktop) start here, away from any pipe: started by
# a test run they would hold its output open, and ctest would wait for them.
wineserver -p </dev/null >/dev/null 2>&1 || true  # fails when one already runs
trap 'wineserver -k 2>/dev/null || true' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1
lap "Wine server started"

# --- The build ---------------------------------------------------------------------------------
# Warnings are errors here as in the presets (a tree configured without that is configured again).
if ! grep -qs '^VANTREL_WERROR:BOOL=ON$' "$BUILD/CMakeCache.txt"; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DVANTREL_WIN_SYSROOT="$SYSROOT" -DVANTREL_WINE_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=OFF -DVANTREL_WINDOW=OFF -DVANTREL_WERROR=ON
fi
cmake --build "$BUILD" -j "$JOBS"
lap "built $BUILD/vantrel.exe"

if [ $RUN_TESTS = 1 ]; then
  (cd "$BUILD" && ctest --output-on-failure -j "$JOBS")
  lap "Windows tests done"
fi
