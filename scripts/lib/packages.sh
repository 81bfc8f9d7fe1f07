# need_packages PKG...: makes sure Debian packages are installed. As root it installs the
# missing ones (running apt-get update once first, and waiting while another install holds
# the package lock); otherwise it names them and fails.
need_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing Debian packages: ${missing[*]} (install them, or run this as root)" >&2
        return 1
    fi
    echo "installing: ${missing[*]}"
    if [ -z "${PCXFILTER_APT_UPDATED:-}" ]; then
        apt-get -o DPkg::Lock::Timeout=600 update -qq
        export PCXFILTER_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
}

# What building and testing on Linux needs.
BUILD_PACKAGES=(cmake make g++ libgtest-dev libgmock-dev libpng-dev libcli11-dev pkg-config graphicsmagick libdeflate-dev zlib1g-dev abigail-tools)
# pcxhost's TIFF and PDF writers.
BUILD_PACKAGES+=(libtiff-dev libqpdf-dev)
