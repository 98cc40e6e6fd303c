#!/usr/bin/env bash
# Builds the Windows program here, on Debian: installs what is needed (apt), builds the
# Windows libraries from Debian's source packages once (scripts/build-win-libs.sh, then
# cached), cross-builds the program and its tests with clang for MinGW-w64, and packages
# the installer and the zip. Prints where they are.
# Usage: scripts/build-windows.sh    (build tree: $TAVRO_WINDOWS_BUILD_DIR or build-windows/;
#   the native build, whose local analysis service the Windows end-to-end test uses:
#   $TAVRO_BUILD_DIR or build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRO_WINDOWS_BUILD_DIR:-$root/build-windows}
native=${TAVRO_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
libs=$("$root/scripts/build-win-libs.sh")

source "$root/scripts/compiler-cache.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${compiler_cache[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DTAVRO_WIN_LIBS="$libs" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DTAVRO_NATIVE_BUILD_DIR="$native" >/dev/null
cmake --build "$build" -j "$(nproc)"
(cd "$build" && cpack -G "ZIP;NSIS" >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
echo "The installer: $build/TAVRO_Capture-$version-win64-setup.exe"
echo "The zip:       $build/TAVRO_Capture-$version-win64.zip"
