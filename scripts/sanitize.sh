#!/usr/bin/env bash
# Builds the whole native suite with sanitizers in a folder of its own and runs it on a
# private test session (Xvfb, session bus, keyring), as the test command does.
#   asan: AddressSanitizer + UndefinedBehaviorSanitizer (Clang), folder build-asan/
#   tsan: ThreadSanitizer (Clang), folder build-tsan/
# Usage: scripts/sanitize.sh asan|tsan [CTEST ARGS...]
# The Windows suites under Wine are not part of it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-}
case "$kind" in
asan | tsan) ;;
*)
    echo "usage: $0 asan|tsan [CTEST ARGS...]" >&2
    exit 2
    ;;
esac
shift

"$root/scripts/install-deps.sh"
cd "$root"
cmake --preset "$kind" >/dev/null
cmake --build --preset "$kind"
source "$root/scripts/sanitizer-env.sh"
exec "$root/scripts/test-session.sh" ctest --test-dir "$root/build-$kind" --output-on-failure \
    -j 2 "$@"
