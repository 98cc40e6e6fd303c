#!/bin/sh
# CTest's emulator for the MinGW build: runs one Windows program under Wine. The caller
# (scripts/wine-tests.sh) sets WINEPREFIX and starts the Wine server once beforehand.
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEDEBUG WINEDLLOVERRIDES

# Wine hands Windows programs every variable but those named QT_*, which a test may set
# (the platform, the scale): cmd sets those in the program's own environment. Wine quotes
# the words it passes on when they hold blanks or quotes, so none of them may.
qt_vars=$(env | grep '^QT_' || true)
if [ -z "$qt_vars" ]; then
    exec wine "$@"
fi
program=$(printf 'Z:%s' "$1" | tr '/' '\\')
shift
set -- "$program" "$@"
for assignment in $(printf '%s\n' "$qt_vars" | sort -r); do
    set -- set "$assignment&&" "$@"
done
exec wine cmd /c "$@"
