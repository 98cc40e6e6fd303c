#!/usr/bin/env bash
# The run command: installs what is needed, builds the program and the local analysis
# service (not the tests), then starts the service on a free port and the program
# configured for it through a demo settings folder. Lock a region over a chart and press
# START; closing the window stops both.
#
# The program keeps its API key in the desktop's keyring. Where no unlocked keyring is at
# hand (no session bus, no Secret Service, no default keyring yet or a locked one), the
# keyring would ask for a password; the program then runs on a bus of its own with a
# throwaway keyring, unlocked, that ends with the window.
#
# TAVRO_BUILD_DIR   build folder (default build/)
# TAVRO_DEMO_DIR    demo settings and service log (default ~/.local/share/tavro-capture-demo)
# TAVRO_SKIP_BUILD  when 1, starts what is already built (repeated runs, tests)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRO_BUILD_DIR:-$root/build}
demo=${TAVRO_DEMO_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/tavro-capture-demo}
key=tavro-demo-key

no_display() {
    echo "run: no desktop display (DISPLAY is empty or cannot be opened): run this in a graphical session" >&2
    exit 1
}
[ -n "${DISPLAY:-}" ] || no_display

if [ "${TAVRO_SKIP_BUILD:-0}" != 1 ]; then
    "$root/scripts/install-deps.sh"
    # The tests stay configured, so the test command's next build still has them all.
    source "$root/scripts/native-configure.sh"
    configure_native "$build"
    cmake --build "$build" --target tavro-capture tavro-analysis-service tavro-demo-settings
fi
xdpyinfo >/dev/null 2>&1 || no_display

service_bin=$build/tools/service/tavro-analysis-service
program_bin=$build/src/app/tavro-capture
demo_settings_bin=$build/tools/demo/tavro-demo-settings
for bin in "$service_bin" "$program_bin" "$demo_settings_bin"; do
    [ -x "$bin" ] || { echo "run: $bin is not built" >&2; exit 1; }
done

mkdir -p "$demo/TAVRO_Capture"
log=$demo/service.log
out=$demo/service.out

source "$root/scripts/private-session.sh"
service_pid=""
stop_service() {
    if [ -n "$service_pid" ]; then
        kill "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
    fi
}
trap 'stop_service; stop_private_session' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# libdbus and GLib find a systemd user bus there without the variable.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
fi
keyring_state=$("$root/scripts/keyring-at-hand.sh") || true
if [ "$keyring_state" = unlocked ]; then
    secret_store="your keyring, unlocked"
else
    # A bus and a keyring of the program's own, whose runtime and data folders go when the
    # window closes; the program keeps the user's display and folders.
    make_private_runtime tavro-run
    start_private_bus
    # Nobody ever types this password.
    start_unlocked_keyring "$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')" || true
    if own_keyring=$(wait_for_keyring unlocked); then
        secret_store="a throwaway keyring unlocked for this run ($keyring_state): a key saved"
        secret_store+=" there lives only until the window closes"
    else
        secret_store="none ($keyring_state; the throwaway keyring did not start: $own_keyring):"
        secret_store+=" the window keeps a key for this run only"
    fi
fi

# The file exists before the service starts: its redirection is made by the background
# job, which may not have run yet when the file is first read.
: >"$out"
"$service_bin" --port 0 --key "$key" --log "$log" </dev/null >"$out" 2>&1 &
service_pid=$!
url=""
for _ in $(seq 100); do
    url=$(sed -n 's/^listening on //p' "$out")
    [ -n "$url" ] && break
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$url" ]; then
    echo "run: the analysis service did not start:" >&2
    cat "$out" >&2
    exit 1
fi

# The settings file names this run's service and the demo key; whatever else it holds
# (region, account, interval) stays. The program moves the key to the secret store when
# it next saves.
settings=$demo/TAVRO_Capture/tavro_config.json
"$demo_settings_bin" "$demo" "$url" "$key"

cat <<EOF
TAVRO Capture demo
  analysis service  $url (pid $service_pid), key "$key"
  service log       $log (one JSON line per request)
  settings          $settings
  secret store      $secret_store
  signal file       $HOME/AppData/Roaming/MetaQuotes/Terminal/Common/Files/tavro_signal.txt
  program           $program_bin
Set chart region, drag the frame over a chart, LOCK REGION, then START.
To stop: close the TAVRO Capture window (or press Ctrl+C here); the service stops with it.
EOF

set +e
LOCALAPPDATA=$demo "$program_bin"
status=$?
set -e
stop_service
service_pid=""
stop_private_session
echo "run: TAVRO Capture closed; the analysis service is stopped."
exit $status
