#!/bin/bash
# CTest's emulator for the MinGW build: runs one Windows program under Wine. The caller
# (scripts/wine-tests.sh) sets WINEPREFIX and starts the Wine server once beforehand.
#
# Under load Wine now and then fails to start a program at all: it ends with a failing
# status within a second, having printed nothing. Only that is tried a second time, and
# it is said, here and (when $TAVRO_WINE_RETRIES names a file) in the run's summary; a
# program that started and failed is never run again.
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEDEBUG WINEDLLOVERRIDES

# Wine hands Windows programs every variable but those named QT_*, which a test may set
# (the platform, the scale): cmd sets those in the program's own environment. Wine quotes
# the words it passes on when they hold blanks or quotes, so none of them may.
command=(wine "$@")
qt_vars=$(env | grep '^QT_' | sort || true)
if [ -n "$qt_vars" ]; then
    command=(wine cmd /c)
    for assignment in $qt_vars; do
        command+=(set "$assignment&&")
    done
    command+=("$(printf 'Z:%s' "$1" | tr '/' '\\')" "${@:2}")
fi

output=$(mktemp /tmp/tavro-wine-run-XXXXXX)
trap 'rm -f "$output"' EXIT
for attempt in 1 2; do
    started=$EPOCHREALTIME
    "${command[@]}" 2>&1 | tee "$output"
    status=${PIPESTATUS[0]}
    elapsed_ms=$(((${EPOCHREALTIME/./} - ${started/./}) / 1000))
    if [ "$status" -eq 0 ] || [ -s "$output" ] || [ "$elapsed_ms" -ge 1000 ] ||
        [ "$attempt" -eq 2 ]; then
        exit "$status"
    fi
    note="Wine did not start $(basename "$1")${2:+ ${*:2}}: status $status within $elapsed_ms ms, no output"
    echo "wine-run: $note; trying once more" >&2
    if [ -n "${TAVRO_WINE_RETRIES:-}" ]; then
        printf '%s\n' "$note" >>"$TAVRO_WINE_RETRIES"
    fi
done
