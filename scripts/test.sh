#!/usr/bin/env bash
# The test command: installs what is needed, builds, and runs every suite (native and,
# cross-built, the whole Windows program under Wine), each set on a private Xvfb screen
# with a session bus and an unlocked keyring. At its end it prints where its time went.
# Usage: scripts/test.sh [CTEST ARGS...]   (given to both CTest runs, e.g. -R app_)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/timing.sh"
report=$(mktemp -d /tmp/tavro-timings-XXXXXX)
export TAVRO_TIMINGS=$report/phases TAVRO_JUNIT_DIR=$report
export TAVRO_WINE_RETRIES=$report/wine-start-retries
started=$SECONDS

timed install "$root/scripts/install-deps.sh"

# The native build first, alone: beside the Windows libraries' build both would contend
# for every core (docs/development.md).
timed "native build" "$root/scripts/build.sh"

# What needs neither the other's result nor the same screen then runs side by side, each
# in a process group of its own that is stopped if the command ends early: the native
# suites, on a screen of their own, beside the Windows libraries (built once into a cache,
# then reused), the Windows build and the Windows suites. The suites mostly wait (their
# servers, time-outs and screens), which the builds beside them use.
side_jobs=()
stop_side_jobs() {
    local job
    for job in "${side_jobs[@]}"; do
        kill -- "-$job" 2>/dev/null || true
    done
}
trap stop_side_jobs EXIT

setsid "$root/scripts/build-win-libs.sh" >/dev/null 2>"$report/win-libs.log" &
libs=$!
side_jobs+=("$libs")
setsid "$root/scripts/test-session.sh" "$root/scripts/native-suites.sh" "$@" \
    >"$report/native-suites.log" 2>&1 &
native=$!
side_jobs+=("$native")

echo "== The Windows libraries ==" >&2
timed "Windows libraries" \
    tail -n +1 -s 0.5 --pid="$libs" -f "$report/win-libs.log" >&2
libs_status=0
wait "$libs" || libs_status=$?
wine_status=$libs_status
if [ "$libs_status" -eq 0 ]; then
    echo "== The Windows program under Wine (MinGW-w64 cross build) =="
    "$root/scripts/test-session.sh" "$root/scripts/wine-tests.sh" "$@" || wine_status=$?
else
    echo "The Windows libraries could not be built (exit $libs_status); see above." >&2
fi

echo "== Native suites =="
native_status=0
wait "$native" || native_status=$?
trap - EXIT
cat "$report/native-suites.log"

# The CPU of everything the command ran and waited for, the side jobs included (the
# second line of `times`), in the same columns as the phases.
times >"$report/cpu"
cpu=$(sed -n 2p "$report/cpu" | awk '{ for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); printf "\t%.3f", t[1] * 60 + t[2] } }')
printf 'the whole command\t%s%s\n' "$((SECONDS - started))" "$cpu" >>"$TAVRO_TIMINGS"
# The report only reads; whatever it cannot read, it says, and it never decides the run.
/usr/bin/python3 "$root/scripts/timing-report.py" "$TAVRO_TIMINGS" \
    "suites under Wine=$report/wine.xml" "native suites=$report/native.xml" \
    "--wine-start-retries=$TAVRO_WINE_RETRIES" ||
    echo "The timing report could not be printed (exit $?); the tests' outcome stands." >&2
if [ "$wine_status" -ne 0 ]; then
    echo "The Windows part failed (exit $wine_status); see above." >&2
    exit "$wine_status"
fi
exit "$native_status"
