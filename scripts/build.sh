#!/usr/bin/env bash
# Configures and builds the program, its tools and its tests into build/ (or $TAVRO_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRO_BUILD_DIR:-$root/build}
source "$root/scripts/native-configure.sh"
configure_native "$build" "$@"
cmake --build "$build"
