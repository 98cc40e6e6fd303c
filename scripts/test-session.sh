#!/usr/bin/env bash
# Runs a command inside a private test desktop: its own XDG_RUNTIME_DIR, an Xvfb screen
# (1920x1080, -noreset) with openbox, and a session bus with an unlocked gnome-keyring.
# Usage: test-session.sh COMMAND [ARGS...]
# TAVRO_SCREEN_SIZE (WIDTHxHEIGHT) gives another screen size; the live-chart benchmark
# puts the program's window beside a full-size chart.
# Everything it starts is stopped when the command ends; the command's exit code is kept.
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/private-session.sh"

# The keyring and anything else that keeps user data stay inside the session, never in
# the real home folder.
make_private_runtime tavro-session
runtime=$private_session_runtime
export "${private_session_env[@]}"

pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    stop_private_session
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

# A session bus of our own, so it can be stopped; the keyring ends with it.
start_private_bus
start_unlocked_keyring tavro-test

set +e
"$@"
status=$?
set -e
exit $status
