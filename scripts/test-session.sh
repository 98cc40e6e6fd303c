#!/usr/bin/env bash
# Runs a command inside a private test desktop: its own XDG_RUNTIME_DIR, an Xvfb screen
# (1920x1080, -noreset) with openbox, and a session bus with an unlocked gnome-keyring.
# Usage: test-session.sh COMMAND [ARGS...]
# TAVRO_SCREEN_SIZE (WIDTHxHEIGHT) gives another screen size; the live-chart benchmark
# puts the program's window beside a full-size chart.
# Everything it starts is stopped when the command ends; the command's exit code is kept.
set -euo pipefail

runtime=$(mktemp -d /tmp/tavro-session-XXXXXX)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
# The keyring and anything else that keeps user data stay inside the session, never in
# the real home folder.
export XDG_DATA_HOME=$runtime/data XDG_CONFIG_HOME=$runtime/config XDG_CACHE_HOME=$runtime/cache
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$runtime"
}
trap cleanup EXIT

# The X server picks a free display number itself: two sessions started at once (the test
# command runs the native and the Windows suites side by side) never share a screen.
Xvfb -displayfd 3 -screen 0 "${TAVRO_SCREEN_SIZE:-1920x1080}x24" -noreset -nolisten tcp \
    3>"$runtime/display" >"$runtime/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$runtime/display" ] && break
    sleep 0.1
done
[ -s "$runtime/display" ] || { echo "test-session: Xvfb did not start" >&2; cat "$runtime/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$runtime/display")
for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || { echo "test-session: Xvfb did not start" >&2; cat "$runtime/xvfb.log" >&2; exit 1; }

openbox >"$runtime/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

# A session bus of our own, so it can be stopped; the keyring ends with it. The keyring
# must be unlocked with a non-empty password, or it prompts for one and never answers.
bus=$(dbus-daemon --session --fork --nosyslog --print-address=1 --print-pid=1)
pids+=("$(echo "$bus" | sed -n 2p)")
export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | sed -n 1p)
printf 'tavro-test\n' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1

set +e
"$@"
status=$?
set -e
exit $status
