#!/usr/bin/env bash
# The test command: installs what is needed, builds, and runs every suite (native and,
# cross-built, the whole Windows program under Wine) on a private Xvfb screen with a
# session bus and an unlocked keyring.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
# The Windows libraries: built once into a cache (most of an hour), then reused.
"$root/scripts/build-win-libs.sh" >/dev/null
exec "$root/scripts/test-session.sh" "$root/scripts/run-suites.sh" "$@"
