#!/usr/bin/env bash
# Configures and builds the program, its tools and its tests into build/ (or $TAVRO_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRO_BUILD_DIR:-$root/build}
source "$root/scripts/native-configure.sh"
configure_native "$build" "$@"
# As many compiles as cores, not ninja's default of two more: the extra ones only contend
# (docs/development.md has the figures).
cmake --build "$build" -j "$(nproc)"
