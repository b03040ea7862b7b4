#!/usr/bin/env bash
# Tintora as a host developer gets it: a Release build installed into a
# temporary prefix must hold exactly the expected files; a separate C project
# builds and runs against it through the CMake package and through
# pkg-config; the examples build against it and run on generated pictures;
# the .deb installs with apt, its tool runs, and it is removed again. Where
# the MinGW cross compiler is present the Windows zip is made and checked the
# same way (its programs run under Wine when Wine is there).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh build tests tools package windows
root=$PWD
jobs=${TINTORA_JOBS:-$(nproc 2>/dev/null || echo 2)}
version=$(sed -n 's/^project(Tintora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
major=${version%%.*}
[ -n "$version" ] || { echo "no project version in CMakeLists.txt" >&2; exit 1; }

work=$(mktemp -d)
deb_installed=0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
cleanup() {
  if [ "$deb_installed" -eq 1 ]; then $sudo apt-get purge -y -qq tintora >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "package check: $*" >&2; exit 1; }

# Lists the files and symbolic links under a directory, relative to it.
tree_of() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort); }

expect_tree() {  # directory, expected list (one path a line)
  if ! diff -u <(printf '%s\n' "$2" | LC_ALL=C sort) <(tree_of "$1"); then
    fail "unexpected files under $1 (- expected, + found)"
  fi
}

# ---- Build and install into a prefix ------------------------------------

build=build-package
cmake --preset package >/dev/null
cmake --build "$build" -j "$jobs"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

with_tool=0
[ -f tools/CMakeLists.txt ] && with_tool=1
expected="include/tintora.h
include/tintora_version.h
lib/cmake/Tintora/TintoraConfig.cmake
lib/cmake/Tintora/TintoraConfigVersion.cmake
lib/cmake/Tintora/TintoraTargets-release.cmake
lib/cmake/Tintora/TintoraTargets.cmake
lib/libtintora.so
lib/libtintora.so.$major
lib/libtintora.so.$version
lib/pkgconfig/tintora.pc
share/doc/tintora/CHANGELOG.md
share/doc/tintora/LICENSE
share/doc/tintora/README.md"
[ "$with_tool" -eq 1 ] && expected="$expected
bin/tintora"
expect_tree "$prefix" "$expected"

[ "$(readlink "$prefix/lib/libtintora.so")" = "libtintora.so.$major" ] || fail "libtintora.so does not point to libtintora.so.$major"
[ "$(readlink "$prefix/lib/libtintora.so.$major")" = "libtintora.so.$version" ] ||
  fail "libtintora.so.$major does not point to libtintora.so.$version"
soname=$(objdump -p "$prefix/lib/libtintora.so.$version" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = "libtintora.so.$major" ] || fail "soname is '$soname', not libtintora.so.$major"
grep -q "#define TINTORA_VERSION_STRING \"$version\"" "$prefix/include/tintora_version.h" ||
  fail "tintora_version.h does not carry version $version"
if [ "$with_tool" -eq 1 ]; then
  "$prefix/bin/tintora" --help >/dev/null || fail "the installed tool does not run"
fi

# ---- A host project against the prefix ----------------------------------

consumer=$work/consumer
cmake -S tests/package -B "$consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$consumer" >/dev/null
LD_LIBRARY_PATH="$prefix/lib" "$consumer/consumer"
# A host asking for the next major version must not get this one.
if cmake -S tests/package -B "$work/consumer-next" -DCMAKE_PREFIX_PATH="$prefix" \
     -DTINTORA_REQUIRE="$((major + 1)).0" >/dev/null 2>&1; then
  fail "find_package(Tintora $((major + 1)).0) accepted version $version"
fi

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
[ "$(pkg-config --modversion tintora)" = "$version" ] || fail "pkg-config reports another version"
# shellcheck disable=SC2046 # the flags are meant to split into words
cc -std=c99 -Wall -Wextra -pedantic -Werror -DTINTORA_EXPECTED_VERSION="\"$version\"" \
  tests/package/consumer.c $(pkg-config --cflags --libs tintora) -o "$work/consumer-pc"
LD_LIBRARY_PATH="$prefix/lib" "$work/consumer-pc"
unset PKG_CONFIG_PATH

# The i386 build of scripts/test.sh, installed, serves a 32-bit host the same
# way (the build is already complete when CI gets here).
if [ -f build-i386/CMakeCache.txt ]; then
  cmake --build build-i386 -j "$jobs" >/dev/null
  cmake --install build-i386 --prefix "$work/prefix-i386" >/dev/null
  cmake -S tests/package -B "$work/consumer-i386" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i386-linux.cmake" \
    -DCMAKE_PREFIX_PATH="$work/prefix-i386" >/dev/null
  cmake --build "$work/consumer-i386" >/dev/null
  LD_LIBRARY_PATH="$work/prefix-i386/lib" "$work/consumer-i386/consumer"
fi

# ---- The examples against the prefix ------------------------------------

cmake -S examples -B "$work/examples" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS=-Werror >/dev/null
cmake --build "$work/examples" -j "$jobs" >/dev/null
LD_LIBRARY_PATH="$prefix/lib" ctest --test-dir "$work/examples" --output-on-failure

# ---- The Debian package -------------------------------------------------

(cd "$build" && rm -rf packages && cpack -G DEB >/dev/null)
deb=$(ls "$root/$build"/packages/tintora_"$version"_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "$deb: Depends: $depends"
case "$depends" in *libc6*) ;; *) fail "the package does not depend on the C library" ;; esac
if [ "$with_tool" -eq 1 ]; then
  case "$depends" in *libpng*) ;; *) fail "the package does not depend on libpng, which the tool needs" ;; esac
  case "$depends" in *libjpeg*) ;; *) fail "the package does not depend on libjpeg, which the tool needs" ;; esac
fi
if dpkg-query -W -f='${Status}' tintora 2>/dev/null | grep -q 'install ok installed'; then
  fail "a tintora package is already installed on this machine; not replacing it"
fi
# --no-remove: the package's dependencies never push out an installed package.
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-remove --no-install-recommends "$deb" >/dev/null ||
  fail "apt-get could not install the package without removing installed packages, or failed otherwise (nothing was removed)"
deb_installed=1
[ "$(dpkg-query -W -f='${Version}' tintora)" = "$version" ] || fail "apt installed another version"
if [ "$with_tool" -eq 1 ]; then
  tintora --help >/dev/null || fail "the packaged tool does not run"
  [ "$(command -v tintora)" = /usr/bin/tintora ] || fail "tintora on the path is not the packaged one"
fi
# The packaged development files serve a host without any search paths.
cmake -S tests/package -B "$work/consumer-system" >/dev/null
cmake --build "$work/consumer-system" >/dev/null
"$work/consumer-system/consumer"
$sudo apt-get purge -y -qq tintora >/dev/null
deb_installed=0
[ ! -e /usr/lib/libtintora.so."$major" ] || fail "removing the package left the library behind"

# ---- The Windows zip ----------------------------------------------------

if [ -f cmake/mingw-i686.cmake ] && command -v i686-w64-mingw32-g++-win32 >/dev/null; then
  wbuild=build-package-win
  cmake --preset package-windows >/dev/null
  cmake --build "$wbuild" -j "$jobs" --target tintora
  (cd "$wbuild" && rm -rf packages && cpack -G ZIP >/dev/null)
  zip=$root/$wbuild/packages/tintora-$version-win32.zip
  mkdir -p "$work/win"
  (cd "$work/win" && unzip -q "$zip")
  wprefix=$work/win/tintora-$version-win32
  expect_tree "$wprefix" "bin/tintora.dll
include/tintora.h
include/tintora_version.h
lib/cmake/Tintora/TintoraConfig.cmake
lib/cmake/Tintora/TintoraConfigVersion.cmake
lib/cmake/Tintora/TintoraTargets-release.cmake
lib/cmake/Tintora/TintoraTargets.cmake
lib/tintora.def
lib/tintora.lib
share/doc/tintora/CHANGELOG.md
share/doc/tintora/LICENSE
share/doc/tintora/README.md"

  # The cross toolchain searches packages under its own root only, so the
  # package directory is named directly.
  wcmake=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DTintora_DIR="$wprefix/lib/cmake/Tintora")
  cmake -S tests/package -B "$work/wconsumer" "${wcmake[@]}" >/dev/null
  cmake --build "$work/wconsumer" >/dev/null
  cmake -S examples -B "$work/wexamples" "${wcmake[@]}" -DCMAKE_C_FLAGS=-Werror >/dev/null
  cmake --build "$work/wexamples" -j "$jobs" >/dev/null
  if command -v wine >/dev/null; then
    export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    cp "$wprefix/bin/tintora.dll" "$work/wconsumer/"
    cp "$wprefix/bin/tintora.dll" "$work/wexamples/"
    (cd "$work/wconsumer" && wine consumer.exe)
    ctest --test-dir "$work/wexamples" --output-on-failure
    wineserver -w
  else
    echo "package check: Wine is not installed; the Windows programs were built but not run"
  fi
else
  echo "package check: no MinGW cross compiler; the Windows zip was not made"
fi

echo "package check passed (Tintora $version)"
