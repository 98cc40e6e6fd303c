#!/usr/bin/env bash
# The test command: installs what is needed, builds, and runs every suite (native and,
# cross-built, the whole Windows program under Wine) on a private Xvfb screen with a
# session bus and an unlocked keyring. At its end it prints where its time went.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/timing.sh"
report=$(mktemp -d /tmp/tavro-timings-XXXXXX)
export TAVRO_TIMINGS=$report/phases TAVRO_JUNIT_DIR=$report
started=$SECONDS

timed install "$root/scripts/install-deps.sh"

# The Windows libraries (built once into a cache, then reused) build beside the native
# program: on two cores the gain is the time either spends in single-threaded steps
# (configuring, linking, unpacking sources). Their progress is shown once the native
# build is done.
setsid "$root/scripts/build-win-libs.sh" >/dev/null 2>"$report/win-libs.log" &
libs=$!
stop_libs() { kill -- "-$libs" 2>/dev/null || true; }
trap stop_libs EXIT
timed "native build" "$root/scripts/build.sh"
echo "== The Windows libraries ==" >&2
libs_status=0
timed "Windows libraries, after the native build" \
    tail -n +1 -s 0.5 --pid="$libs" -f "$report/win-libs.log" >&2
wait "$libs" || libs_status=$?
trap - EXIT
if [ "$libs_status" -ne 0 ]; then
    echo "The Windows libraries could not be built (exit $libs_status); see above." >&2
    exit "$libs_status"
fi

status=0
"$root/scripts/test-session.sh" "$root/scripts/run-suites.sh" "$@" || status=$?
printf 'the whole command\t%s\n' "$((SECONDS - started))" >>"$TAVRO_TIMINGS"
/usr/bin/python3 "$root/scripts/timing-report.py" "$TAVRO_TIMINGS" \
    "suites under Wine=$report/wine.xml" "native suites=$report/native.xml"
exit "$status"
