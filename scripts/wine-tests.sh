#!/usr/bin/env bash
# Builds the whole Windows program, its tests and its installer (scripts/build-windows.sh)
# and runs the tests under Wine through CTest. Run it inside scripts/test-session.sh: the
# window tests and the end-to-end tests need the X screen. The Wine prefix is private to
# the build tree and its server is started once, before the tests, and stopped at the end.
# Usage: scripts/wine-tests.sh [CTEST ARGS...]   (build trees as for build-windows.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRO_WINDOWS_BUILD_DIR:-$root/build-windows}

source "$root/scripts/timing.sh"
junit=()
if [ -n "${TAVRO_JUNIT_DIR:-}" ]; then
    junit=(--output-junit "$TAVRO_JUNIT_DIR/wine.xml")
fi

timed "Windows build" "$root/scripts/build-windows.sh"

export WINEPREFIX=$build/wineprefix
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# Each step's failure ends the function: `timed` runs it where errexit does not apply.
make_prefix() {
    timeout 300 wineboot --init >/dev/null 2>&1 || return
    # A crash must end the program at once: no debugger is started, no dialog waits.
    timeout 60 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
        /v Debugger /d 'C:\no-debugger.exe' /f >/dev/null 2>&1 || return
    timeout 60 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
        /v Auto /d 1 /f >/dev/null 2>&1 || return
    timeout 60 wineserver -w
}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timed "Wine prefix" make_prefix
fi

setsid wineserver -p </dev/null >/dev/null 2>&1 &
stop_wine() { timeout 30 wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
# Wine's desktop process ends a few seconds after its last program, and the next program
# starts it again; it then holds that program's output open until the window tests are
# over, and CTest counts all that time to the one test. One program that waits for the
# whole run, its output going nowhere, keeps the desktop process alive from the start.
# The server's end (stop_wine) ends it.
# Its standard input is a pipe whose writing end this script alone holds (descriptor 4,
# closed for everything else it starts), so it ends with the script at the latest; the
# pipe is made in a folder of the script's own, under a name nobody else can take.
idle_dir=$(mktemp -d /tmp/tavro-wine-idle-XXXXXX)
mkfifo "$idle_dir/pipe"
wine cmd /c pause <"$idle_dir/pipe" >/dev/null 2>&1 &
exec 4>"$idle_dir/pipe"
rm -rf "$idle_dir"
timeout 120 wine cmd /c exit >/dev/null 2>&1 4>&-
# The screen DPI a killed test at another DPI may have left behind.
timeout 60 wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 4>&- || true

# A test runs once: only Wine failing to start its program gets a second try (see
# scripts/wine-run.sh), and each such try is named in the summary.
export TAVRO_WINE_RETRIES=${TAVRO_WINE_RETRIES:-$build/wine-start-retries.txt}
: >"$TAVRO_WINE_RETRIES"
timed "suites under Wine" \
    ctest --test-dir "$build" --output-on-failure -j 2 "${junit[@]}" "$@" 4>&-
if [ -s "$TAVRO_WINE_RETRIES" ]; then
    echo "Wine failed to start a program and was given a second try $(wc -l <"$TAVRO_WINE_RETRIES") time(s):"
    sed 's/^/    /' "$TAVRO_WINE_RETRIES"
fi
