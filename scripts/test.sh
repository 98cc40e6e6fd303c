#!/usr/bin/env bash
# The test command: installs what is needed, builds, and runs every suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${TAVRO_BUILD_DIR:-$root/build}
exec "$root/scripts/test-session.sh" ctest --test-dir "$build" --output-on-failure -j 2 "$@"
