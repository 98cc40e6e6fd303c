#!/usr/bin/env bash
# Runs every suite inside the test session: the Windows program under Wine first, then the
# native suites, whose CTest summary closes the output. Fails when either fails.
# Usage (inside scripts/test-session.sh): run-suites.sh [CTEST ARGS...]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRO_BUILD_DIR:-$root/build}
source "$root/scripts/timing.sh"
junit=()
if [ -n "${TAVRO_JUNIT_DIR:-}" ]; then
    junit=(--output-junit "$TAVRO_JUNIT_DIR/native.xml")
fi

echo "== The Windows program under Wine (MinGW-w64 cross build) =="
"$root/scripts/wine-tests.sh"
wine_status=$?

echo "== Native suites =="
timed "native suites" ctest --test-dir "$build" --output-on-failure -j 2 "${junit[@]}" "$@"
native_status=$?

if [ "$wine_status" -ne 0 ]; then
    echo "The Windows suites under Wine failed (exit $wine_status); see above." >&2
    exit "$wine_status"
fi
exit "$native_status"
