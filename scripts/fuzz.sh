#!/usr/bin/env bash
# Runs one fuzz target with libFuzzer for a given time, in the asan build (Clang,
# AddressSanitizer and UndefinedBehaviorSanitizer), starting from its seed corpus.
# Usage: scripts/fuzz.sh value|settings|reply|png|png_frames|upload SECONDS [LIBFUZZER OPTIONS...]
# New inputs collect in build-asan/fuzz/TARGET/corpus; a finding is written to
# build-asan/fuzz/TARGET/ and ends the run with a non-zero exit. Put a finding's input into
# tests/fuzz/TARGET/corpus/ once it is fixed, so the test run replays it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-}
seconds=${2:-}
case "$target" in
value | settings | reply | png | png_frames | upload) ;;
*)
    echo "usage: $0 value|settings|reply|png|png_frames|upload SECONDS [LIBFUZZER OPTIONS...]" >&2
    exit 2
    ;;
esac
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "$0: SECONDS must be a whole number" >&2; exit 2; }
shift 2

"$root/scripts/install-deps.sh"
cd "$root"
[ -f build-asan/CMakeCache.txt ] || cmake --preset asan >/dev/null
cmake --build --preset asan --target "fuzz_$target"

work=$root/build-asan/fuzz/$target
mkdir -p "$work/corpus"
source "$root/scripts/sanitizer-env.sh"
# The first folder takes what the run finds; the seeds stay as they are.
exec "$root/build-asan/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$work/" "$@" "$work/corpus" "$root/tests/fuzz/$target/corpus"
