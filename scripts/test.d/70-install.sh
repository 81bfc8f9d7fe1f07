#!/usr/bin/env bash
# What users get from an install: the release build installed into a temporary prefix, and a
# small pcxread program (tests/consumer) built against it once through find_package and once
# through pkg-config, run, and checked to load only the installed libraries and module; the
# Debian packages (lintian-clean, their dependencies resolvable, pcxhost running from them);
# and, when the Windows build is there, its zip, listed and its pcxhost.exe run under Wine.
#
# The Debian packages are unpacked into a temporary root, not installed, since the machine may be
# shared; PCXFILTER_TEST_DPKG=1 (set by CI, whose machine is its own) installs them with dpkg -i,
# reads a sample through the system's gdk-pixbuf cache, and removes them again.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh
# gdk-pixbuf's development files, so that the packages include its loader.
need_packages cmake pkg-config gcc lintian dpkg-dev file binutils unzip pandoc man-db \
    libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin shared-mime-info

version=$(sed -n 's/^project(pcxfilter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install: $*" >&2; exit 1; }
samples=$(find samples -maxdepth 1 -type f \( -name '*.pcx' -o -name '*.dcx' -o -name '*.ami' \) | LC_ALL=C sort)

# The release tree, installed.
prefix=$work/prefix
cmake --install build/release --prefix "$prefix" >"$work/install.log"
libdir=$(sed -n 's/^libdir=\${prefix}\///p' "$prefix"/lib*/pkgconfig/pcxread.pc 2>/dev/null || true)
[ -n "$libdir" ] || fail "no pcxread.pc installed"
for elf in "$prefix/bin/pcxhost" "$prefix/$libdir"/lib*.so* "$prefix/$libdir"/pcxhost/*.so; do
    [ -L "$elf" ] && continue
    if readelf -d "$elf" | grep -E 'R(UN)?PATH' | grep -q "$PWD"; then
        fail "$elf searches the build tree: $(readelf -d "$elf" | grep -E 'R(UN)?PATH')"
    fi
done

# writers_work ROOT PCXHOST: pcxhost's TIFF and PDF writer objects are where it finds them
# (ROOT/LIBDIR/pcxhost) and nowhere else it might look; a PNG run loads neither's libraries.
writers_work() {
    local root=$1 pcxhost=$2 out
    out=$(mktemp -d "$work/writers.XXXX")
    for format in tiff pdf; do
        LD_DEBUG=files LD_DEBUG_OUTPUT="$out/$format.ld" "$pcxhost" convert --quiet \
            --format "$format" samples/three-pages.dcx "$out/pages.$format" \
            || fail "$pcxhost: no $format output"
        grep -qh "calling init: $root/[^ ]*/pcxhost/pcxhost-$format.so" "$out/$format.ld".* \
            || fail "$pcxhost: pcxhost-$format.so not loaded from $root"
    done
    LD_DEBUG=files LD_DEBUG_OUTPUT="$out/png.ld" "$pcxhost" convert --quiet samples/three-pages.dcx \
        "$out/page.png" --page 1 || fail "$pcxhost: no PNG output"
    if grep -h 'file=' "$out/png.ld".* | grep -E 'lib(tiff|qpdf)\.so|pcxhost-(tiff|pdf)'; then
        fail "$pcxhost: a PNG run loads the TIFF or PDF writers"
    fi
    echo "install: $pcxhost writes TIFF and PDF through its objects in $root; PNG loads neither"
}
writers_work "$prefix" "$prefix/bin/pcxhost"

# run_consumer NAME PROGRAM: runs it over the samples; its pcxfilter libraries and module must
# all come from the prefix.
run_consumer() {
    local name=$1 program=$2
    LD_DEBUG=files LD_DEBUG_OUTPUT="$work/$name.ld" "$program" $samples >"$work/$name.out" \
        || { cat "$work/$name.out" >&2; fail "$name consumer failed"; }
    local loaded
    loaded=$(cat "$work/$name.ld".* | sed -n 's/.*calling init: //p' \
             | grep -E 'lib(pcxread|pcxfilter|hostutil)\.so' | sort -u || true)
    for lib in libpcxread.so libhostutil.so libpcxfilter.so; do
        echo "$loaded" | grep -q "^$prefix/$libdir/$lib" || fail "$name: $lib not loaded from $prefix: $loaded"
    done
    head -n 1 "$work/$name.out" | grep -qx "pcxread $version" \
        || fail "$name: version line $(head -n 1 "$work/$name.out"), expected pcxread $version"
    echo "install: $name consumer ran over $(echo "$samples" | wc -w) samples from $prefix"
}

# find_package, by the package's own directory (no system search) and with the version asked.
cmake -S tests/consumer -B "$work/cmake-build" -DCMAKE_BUILD_TYPE=Release \
    -Dpcxfilter_DIR="$prefix/$libdir/cmake/pcxfilter" -DWANTED_VERSION="$version" >"$work/cmake.log" \
    || { cat "$work/cmake.log" >&2; fail "find_package(pcxfilter $version) failed"; }
cmake --build "$work/cmake-build" >>"$work/cmake.log" || { cat "$work/cmake.log" >&2; fail "consumer build failed"; }
run_consumer cmake "$work/cmake-build/consumer"

# pkg-config, seeing only the prefix's files.
export PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig PKG_CONFIG_PATH=
[ "$(pkg-config --modversion pcxread)" = "$version" ] || fail "pkg-config pcxread version"
# shellcheck disable=SC2046
gcc -std=c99 -Wall -Wextra -Wpedantic -Werror tests/consumer/consumer.c -o "$work/pc-consumer" \
    $(pkg-config --cflags --libs pcxread) -Wl,-rpath,"$(pkg-config --variable=libdir pcxread)"
run_consumer pkg-config "$work/pc-consumer"
unset PKG_CONFIG_LIBDIR PKG_CONFIG_PATH
diff -u "$work/cmake.out" "$work/pkg-config.out" || fail "the two consumers disagree"

# The build presets a packager and a developer start from build in parallel without being asked.
/usr/bin/python3 - <<'PRESETS' || fail "the release and deb build presets build serially"
import json
presets = {p["name"]: p for p in json.load(open("CMakePresets.json"))["buildPresets"]}
configure = {p["name"]: p for p in json.load(open("CMakePresets.json"))["configurePresets"]}
for name in ("release", "deb"):
    generator = configure[presets[name]["configurePreset"]].get("generator", "")
    assert presets[name].get("jobs", 0) > 1 or generator == "Ninja", name
PRESETS

# The Debian packages, from a tree configured for /usr, and written where cpack -B says (CPack
# stages them there too).
cmake --preset deb >"$work/deb.log"
cmake --build --preset deb >>"$work/deb.log" || { tail -n 30 "$work/deb.log" >&2; fail "deb build failed"; }
grep -rq -- '-Werror' build/deb/filter/CMakeFiles/pcxfilter_core.dir/flags.make \
    && fail "the deb preset, a packager's build, turns warnings into errors"
debdir=$work/debs
cpack --config build/deb/CPackConfig.cmake -G DEB -B "$debdir" >>"$work/deb.log" 2>&1 \
    || { tail -n 30 "$work/deb.log" >&2; fail "cpack -B $debdir failed"; }
debs=$(ls "$debdir"/*.deb)
for package in libpcxfilter0 libpcxfilter-dev pcxhost; do
    ls "$debdir/$package"_"$version"-*.deb >/dev/null 2>&1 || fail "no $package package"
done
# The gdk-pixbuf loader's package comes along when its adapter is built.
if grep -Eq '^set\(CPACK_COMPONENTS_ALL .*pixbufloader' build/deb/CPackConfig.cmake; then
    ls "$debdir"/pcxfilter-gdk-pixbuf_"$version"-*.deb >/dev/null 2>&1 || fail "no pcxfilter-gdk-pixbuf package"
fi
# What apt show shows: a synopsis of each package's own, continuation lines indented once, and
# no placeholder address (no Homepage at all; the Maintainer is whoever built them).
for deb in $debs; do
    dpkg-deb -f "$deb" Description | sed -n 1p     # all read: head would leave dpkg-deb a broken pipe
    dpkg-deb -f "$deb" Description | sed 1d | grep -q '^  ' && fail "$(basename "$deb"): description lines indented twice"
    dpkg-deb -f "$deb" Homepage | grep -q . && fail "$(basename "$deb") names a Homepage"
    dpkg-deb -I "$deb" control | grep -qi 'example\.\(org\|com\)' && fail "$(basename "$deb") names a placeholder address"
done >"$work/synopses"
[ "$(sort -u "$work/synopses" | wc -l)" -eq "$(echo "$debs" | wc -w)" ] \
    || { cat "$work/synopses" >&2; fail "the packages share a synopsis"; }
# The Maintainer is the local builder (root at this machine's name), which lintian would refuse
# in an upload and says so; everything else it reports as an error fails here.
lintian --fail-on error --allow-root --suppress-tags root-in-contact,bogus-mail-host,bogus-mail-host-in-debian-changelog \
    $debs >"$work/lintian.log" 2>&1 \
    || { cat "$work/lintian.log" >&2; fail "lintian reports errors"; }
echo "install: lintian: $(grep -c '^E:' "$work/lintian.log" || true) errors," \
     "$(grep -c '^W:' "$work/lintian.log" || true) warnings over $(echo "$debs" | wc -w) packages"
# Every dependency is one apt can satisfy (a simulation: nothing is installed).
# shellcheck disable=SC2046
apt-get install -s -qq $debs >"$work/apt.log" 2>&1 \
    || { cat "$work/apt.log" >&2; fail "the packages' dependencies cannot be satisfied"; }
root=$work/root
for deb in $debs; do dpkg-deb -x "$deb" "$root"; done
"$root/usr/bin/pcxhost" --version | grep -q "$version" || fail "pcxhost --version from the packages"
"$root/usr/bin/pcxhost" info samples/three-pages.dcx >/dev/null || fail "pcxhost info from the packages"
writers_work "$root" "$root/usr/bin/pcxhost"
# The writers' libraries come with the pcxhost package's dependencies, found in its objects.
pcxhostDepends=$(dpkg-deb -f "$debdir/pcxhost_$version"-*.deb Depends)
for library in libtiff libqpdf; do
    echo "$pcxhostDepends" | grep -q "$library" || fail "the pcxhost package does not depend on $library: $pcxhostDepends"
done
man -l "$root/usr/share/man/man1/pcxhost.1.gz" 2>/dev/null | grep 'EXIT STATUS' >/dev/null \
    || fail "the pcxhost package has no readable manual page"
echo "install: pcxhost and its manual page work from the unpacked packages"
if [ "${PCXFILTER_TEST_DPKG:-}" = 1 ]; then
    dpkg -i $debs >"$work/dpkg.log" || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
    /usr/bin/pcxhost --version | grep -q "$version" || fail "installed pcxhost --version"
    installed="pcxhost libpcxfilter-dev libpcxfilter0"
    if [ -e "$debdir"/pcxfilter-gdk-pixbuf_"$version"-1_amd64.deb ]; then
        # Debian's triggers have refreshed the system's loader cache: no private cache here.
        env -u GDK_PIXBUF_MODULE_FILE gdk-pixbuf-thumbnailer -s 64 samples/three-pages.dcx \
            "$work/thumbnail.png" || fail "gdk-pixbuf-thumbnailer through the system cache"
        installed="pcxfilter-gdk-pixbuf $installed"
    fi
    # shellcheck disable=SC2086
    dpkg -P $installed >>"$work/dpkg.log"
    echo "install: dpkg -i, pcxhost --version, the system's thumbnailer and dpkg -P worked"
fi

# The Windows zip, when the Windows build ran (scripts/test.d/30-windows.sh).
if [ -f build/windows/CMakeCache.txt ]; then
    rm -f build/windows/pcxfilter-*.zip
    (cd build/windows && cpack -G ZIP >"$work/zip.log" 2>&1) || { cat "$work/zip.log" >&2; fail "cpack ZIP failed"; }
    zip=$(ls build/windows/pcxfilter-*.zip)
    unzip -Z1 "$zip" | LC_ALL=C sort >"$work/zip.list"
    for entry in README.md LICENSE bin/pcxhost.exe bin/pcxfilter.dll bin/hostutil.dll bin/pcxread.dll \
                 lib/libhostutil.dll.a lib/libpcxread.dll.a include/pcxfilter/pcxfilter.h \
                 include/pcxfilter/hostutil.h include/pcxread/pcxread.h \
                 lib/cmake/pcxfilter/pcxfilterConfig.cmake; do
        grep -qx "$entry" "$work/zip.list" || { cat "$work/zip.list" >&2; fail "$zip lacks $entry"; }
    done
    echo "install: $zip holds $(grep -vc '/$' "$work/zip.list") files"
    unzip -q "$zip" -d "$work/zip"
    export WINEPREFIX=$PWD/build/windows/wineprefix
    trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
    sh tests/windows/compare_samples.sh "$PWD/build/release/bin/pcxhost" "$work/zip/bin/pcxhost.exe" \
        "$PWD/samples" "$work/zip-samples" sh "$PWD/cmake/wine-run.sh" "$WINEPREFIX" \
        || fail "the zipped pcxhost.exe and the Linux build disagree over the samples"
    echo "install: the zipped pcxhost.exe converts the samples as the Linux build does"
else
    echo "install: no Windows build (scripts/test.d/30-windows.sh makes it); its zip is not checked"
fi
