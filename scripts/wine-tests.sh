#!/usr/bin/env bash
# Cross-builds the toolkit-free Windows subset with MinGW-w64 and runs its tests under
# Wine through CTest. Run it inside scripts/test-session.sh: the GDI grabber test needs
# the X screen. The Wine prefix is private to the build tree and its server is started
# once, before the build (test discovery runs the programs) and stopped at the end.
# Usage: scripts/wine-tests.sh [CTEST ARGS...]   (build tree: $TAVRO_MINGW_BUILD_DIR or
# build-mingw/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRO_MINGW_BUILD_DIR:-$root/build-mingw}

export WINEPREFIX=$build/wineprefix
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

mkdir -p "$build"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout 300 wineboot --init >/dev/null 2>&1
    # A crash must end the program at once: no debugger is started, no dialog waits.
    timeout 60 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
        /v Debugger /d 'C:\no-debugger.exe' /f >/dev/null 2>&1
    timeout 60 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
        /v Auto /d 1 /f >/dev/null 2>&1
    timeout 60 wineserver -w
fi

setsid wineserver -p </dev/null >/dev/null 2>&1 &
stop_wine() { timeout 30 wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
timeout 120 wine cmd /c exit >/dev/null 2>&1

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DTAVRO_WINDOWS_SUBSET=ON >/dev/null
cmake --build "$build" -j 2
# Under load Wine now and then fails to start a program at all (no output, gone within
# milliseconds); a second try tells that apart from a test that fails.
ctest --test-dir "$build" --output-on-failure -j 2 --repeat until-pass:2 "$@"
