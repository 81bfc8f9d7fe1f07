#!/usr/bin/env bash
# cmake/mingw-deps.sh PREFIX: the libraries the Windows build links beyond the MinGW runtime,
# made ready under PREFIX, which the windows preset searches (PCXFILTER_WINDOWS_DEPS):
#   libpng      cross-built, static, from Debian's source package libpng1.6 (Debian ships no
#               MinGW build of it); fetched with apt-get source through a private deb-src list
#               derived from the machine's own apt sources, so the system's apt setup is untouched
#   libdeflate  cross-built, static, from Debian's source package libdeflate, fetched the same way,
#               the same upstream release as the Linux build's libdeflate-dev (same PNG bytes)
#   GoogleTest  cross-built, static, from /usr/src/googletest (Debian's googletest package)
#   CLI11       header-only: Debian's headers and CMake package, staged under PREFIX so that the
#               cross build finds them without searching the build machine's /usr
#   zlib        nothing to do: Debian's libz-mingw-w64-dev installs it into the MinGW root
# Run again, it does nothing unless the versions or this script changed.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 PREFIX" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
toolchain=$here/mingw-w64-x86_64.cmake
prefix=$(realpath -m "$1")
work=$prefix-work
jobs=$(nproc)

version_of() { dpkg-query -W -f='${Version}' "$1"; }
wanted="libpng-dev $(version_of libpng-dev); libdeflate-dev $(version_of libdeflate-dev);"
wanted+=" googletest $(version_of googletest);"
wanted+=" libcli11-dev $(version_of libcli11-dev); script $(sha256sum "$0" | cut -c1-16)"
if [ -f "$prefix/.versions" ] && [ "$(cat "$prefix/.versions")" = "$wanted" ]; then
    exit 0
fi
rm -rf "$prefix" "$work"
mkdir -p "$prefix" "$work"
log=$work/log.txt
fail() { echo "mingw-deps: $1 (log: $log)" >&2; tail -n 20 "$log" >&2; exit 1; }

# A private apt state whose source list is the machine's own, deb lines turned into deb-src.
apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$apt_dir/sources.list"
else
    : >"$apt_dir/sources.list"
fi
for f in /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && sed 's/^Types:.*$/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
done
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
          -o APT::Sandbox::User=root -qq)
# Repositories without source indexes only warn; the apt-get source below is what must work.
apt-get "${apt_opts[@]}" update >>"$log" 2>&1 || true

# fetch_source PACKAGE DEV_PACKAGE: unpacks Debian's source of PACKAGE under $work, the same
# upstream release as the installed DEV_PACKAGE, and prints its directory. The newest source
# version first; a mirror may lack the newest (a security update's source, say), so the next
# one is tried.
fetch_source() {
    local package=$1 upstream version fetched= dir
    upstream=$(version_of "$2" | sed 's/^[0-9]*://; s/-[^-]*$//')
    for version in $(apt-cache "${apt_opts[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -u -r -V); do
        if (cd "$work" && apt-get "${apt_opts[@]}" source "$package=$version" >>"$log" 2>&1); then
            fetched=$version
            break
        fi
    done
    [ -n "$fetched" ] || fail "cannot fetch Debian's source of $package"
    dir=$(find "$work" -maxdepth 1 -type d -name "$package-*" | head -n 1)
    [ -n "$dir" ] || fail "apt-get source left no $package directory"
    case "$dir" in
        *-"$upstream") ;;
        *) fail "$package source $dir is not upstream $upstream, the Linux $2's" ;;
    esac
    echo "$dir"
}

# libpng and libdeflate: the same upstream releases as the Linux build's, so pcxhost writes the
# same bytes on both platforms (zlib is 1.2.13 on both).
png_src=$(fetch_source libpng1.6 libpng-dev)
deflate_src=$(fetch_source libdeflate libdeflate-dev)

cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
       -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib)

cmake -S "$png_src" -B "$work/libpng-build" "${cross[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF >>"$log" 2>&1 || fail "libpng: configure failed"
cmake --build "$work/libpng-build" -j "$jobs" >>"$log" 2>&1 || fail "libpng: build failed"
cmake --install "$work/libpng-build" >>"$log" 2>&1 || fail "libpng: install failed"

# libdeflate's own Makefile (this release has no CMake build) names its static library
# libdeflatestatic.lib for MinGW; installed as libdeflate.a, which the cross build looks for.
make -C "$deflate_src" -j "$jobs" CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar \
    CFLAGS=-O2 libdeflatestatic.lib >>"$log" 2>&1 || fail "libdeflate: build failed"
mkdir -p "$prefix/lib" "$prefix/include"
cp "$deflate_src/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
cp "$deflate_src/libdeflate.h" "$prefix/include/"

# GoogleTest with Win32 threading primitives (as on any Windows), so the library and the tests
# that include its headers agree on GTEST_HAS_PTHREAD=0.
cmake -S /usr/src/googletest -B "$work/googletest-build" "${cross[@]}" \
    -Dgtest_disable_pthreads=ON -DBUILD_GMOCK=ON >>"$log" 2>&1 || fail "googletest: configure failed"
cmake --build "$work/googletest-build" -j "$jobs" >>"$log" 2>&1 || fail "googletest: build failed"
cmake --install "$work/googletest-build" >>"$log" 2>&1 || fail "googletest: install failed"

mkdir -p "$prefix/include" "$prefix/share/cmake/CLI11"
cp -r /usr/include/CLI "$prefix/include/"
cp /usr/share/cmake/CLI11/*.cmake "$prefix/share/cmake/CLI11/"

rm -rf "$work/libpng-build" "$work/googletest-build"
echo "$wanted" >"$prefix/.versions"
echo "mingw-deps: libpng, libdeflate, GoogleTest and CLI11 ready in $prefix"
