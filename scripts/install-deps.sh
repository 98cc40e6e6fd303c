#!/usr/bin/env bash
# Installs everything the build, the tests and the program need on Debian 12, with apt.
# Idempotent and non-interactive; runs as root or through sudo.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build pkg-config git ccache
    nlohmann-json3-dev libcurl4-openssl-dev libdeflate-dev zlib1g-dev libx11-dev libxext-dev libxcb1-dev
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qtkeychain-qt6-dev libsecret-1-0
    libcpp-httplib-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    # sanitizer builds and fuzzing
    clang libclang-rt-14-dev
    xvfb openbox xdotool x11-utils dbus dbus-x11 gnome-keyring at-spi2-core
    openssl ca-certificates feh fonts-dejavu-core
    python3 python3-pil python3-flask python3-werkzeug python3-pyatspi
    # the Windows code, cross-built and run under Wine
    g++-mingw-w64-x86-64-posix wine wine64 nsis
    # the Windows program and its libraries (built from Debian's source packages by
    # scripts/build-win-libs.sh): clang and LLVM's linker for MinGW-w64
    clang-14 lld-14 dpkg-dev libwine-dev make perl patch
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
