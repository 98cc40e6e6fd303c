#!/usr/bin/env bash
# Runs the native suites with CTest. Run it inside scripts/test-session.sh: the window and
# end-to-end suites need its X screen, session bus and keyring.
# Usage: scripts/native-suites.sh [CTEST ARGS...]   (build tree: $TAVRO_BUILD_DIR or build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRO_BUILD_DIR:-$root/build}
source "$root/scripts/timing.sh"
junit=()
if [ -n "${TAVRO_JUNIT_DIR:-}" ]; then
    junit=(--output-junit "$TAVRO_JUNIT_DIR/native.xml")
fi
timed "native suites" ctest --test-dir "$build" --output-on-failure -j 2 "${junit[@]}" "$@"
