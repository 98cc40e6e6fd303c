#!/usr/bin/env bash
# The capture pipeline benchmark: tavro-bench and the Python + Pillow peer pipeline, in
# one run, on the private screen of scripts/test-session.sh showing the chart picture
# full-screen; prints both pipelines' figures and their ratios.
# Usage: scripts/bench.sh [BUILD_DIR]   (default: $TAVRO_BUILD_DIR or build/)
#        scripts/bench.sh --live [BUILD_DIR] [live_bench.py options]
# --live: the whole program on a live chart beside the Pillow pipeline (live_bench.py);
# its profile needs perf (Debian linux-perf), which it installs when missing.
# Needs the packages of scripts/install-deps.sh (Xvfb, feh, python3-pil, libdeflate...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tools=$root/tools/bench
live=""
if [ "${1:-}" = "--live" ]; then
    live=1
    shift
fi
build=${TAVRO_BUILD_DIR:-$root/build}
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
    build=$1
    shift
fi
python=/usr/bin/python3

if [ -n "$live" ]; then
    if [ -z "${TAVRO_BENCH_IN_SESSION:-}" ]; then
        command -v perf >/dev/null || { apt-get update -qq && apt-get install -y -qq linux-perf; }
        if [ ! -f "$build/CMakeCache.txt" ]; then
            source "$root/scripts/native-configure.sh"
            configure_native "$build"
        fi
        cmake --build "$build" --target tavro-capture tavro-analysis-service tavro-bench >/dev/null
        # The chart takes 1920 pixels, the program's window stands beside it.
        TAVRO_BENCH_IN_SESSION=1 TAVRO_SCREEN_SIZE=2480x1080 exec "$root/scripts/test-session.sh" \
            "$root/scripts/bench.sh" --live "$build" "$@"
    fi
    exec "$python" "$tools/live_bench.py" --program "$build/src/app/tavro-capture" \
        --service "$build/tools/service/tavro-analysis-service" "$@"
fi

# The screen is the test desktop's (Xvfb 1920x1080 -noreset, openbox, a bus): after the
# build the script runs itself again inside it, so the build stays outside the session.
if [ -z "${TAVRO_BENCH_IN_SESSION:-}" ]; then
    if [ ! -f "$build/CMakeCache.txt" ]; then
        source "$root/scripts/native-configure.sh"
        configure_native "$build"
    fi
    cmake --build "$build" --target tavro-bench >/dev/null
    TAVRO_BENCH_IN_SESSION=1 exec "$root/scripts/test-session.sh" "$root/scripts/bench.sh" "$build"
fi

work=$(mktemp -d /tmp/tavro-bench-XXXXXX)
feh_pid=""
cleanup() {
    [ -z "$feh_pid" ] || kill "$feh_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$python" "$tools/make_chart.py" "$work/chart.png" >/dev/null
feh --fullscreen --hide-pointer --no-menus "$work/chart.png" >"$work/feh.log" 2>&1 &
feh_pid=$!
"$python" "$tools/compare.py" wait "$work/chart.png"

echo "# $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')," \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"
# The two pipelines take turns, so a change in the machine's load touches both alike.
rounds=${TAVRO_BENCH_ROUNDS:-5}
for round in $(seq "$rounds"); do
    "$build/tools/bench/tavro-bench" --frames 9 --cycles 0 --out "$work" | tee -a "$work/tavro.txt"
    "$python" "$tools/peer_pillow.py" --frames 9 --out "$work" | tee -a "$work/peer.txt"
done
"$build/tools/bench/tavro-bench" --frames 0 --cycles 500 | tee -a "$work/tavro.txt"
"$python" "$tools/compare.py" verify "$work/chart.png" "$work"
echo
"$python" "$tools/compare.py" report "$work/tavro.txt" "$work/peer.txt"
