# Sourced by the scripts that need a D-Bus session and a gnome-keyring of their own: the
# run command's throwaway keyring, the test desktop (test-session.sh) and the keyring
# tests' sessions (tests/support/keyring-session.sh). Nothing here touches the user's own
# bus, keyring or folders; the caller ends what it started with stop_private_session.

private_session_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
private_session_runtime=""
private_session_bus_pid=""

# A runtime folder of its own (mode 700) holding the keyring's data, config and cache
# folders; sets private_session_runtime and private_session_env, the XDG variables that
# point into it (for `env` or `export`).
make_private_runtime() {
    private_session_runtime=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
    chmod 700 "$private_session_runtime"
    mkdir -p "$private_session_runtime/data" "$private_session_runtime/config" \
        "$private_session_runtime/cache"
    private_session_env=(
        "XDG_RUNTIME_DIR=$private_session_runtime"
        "XDG_DATA_HOME=$private_session_runtime/data"
        "XDG_CONFIG_HOME=$private_session_runtime/config"
        "XDG_CACHE_HOME=$private_session_runtime/cache"
    )
}

# A session bus of its own, started in the private folders (its arguments: dbus-daemon's
# configuration, --session by default); exports DBUS_SESSION_BUS_ADDRESS. The keyring
# daemon leaves when its bus goes.
start_private_bus() {
    local config=("$@") bus
    [ ${#config[@]} -gt 0 ] || config=(--session)
    bus=$(env "${private_session_env[@]}" dbus-daemon "${config[@]}" --fork --nosyslog \
        --print-address=1 --print-pid=1)
    private_session_bus_pid=$(echo "$bus" | sed -n 2p)
    export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | sed -n 1p)
}

# gnome-keyring's Secret Service on that bus with its default keyring unlocked by the
# password given. A keyring created unlocked needs a non-empty password, or it prompts for
# one and never answers.
start_unlocked_keyring() {
    printf '%s' "$1" | env "${private_session_env[@]}" \
        gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
}

# Waits until scripts/keyring-at-hand.sh says "$1" (the daemon forks before it takes its
# name on the bus), at most five seconds; prints what it said last and fails when it never
# said that.
wait_for_keyring() {
    local said=""
    for _ in $(seq 50); do
        said=$("$private_session_scripts/keyring-at-hand.sh") || true
        [ "$said" = "$1" ] && break
        sleep 0.1
    done
    echo "$said"
    [ "$said" = "$1" ]
}

stop_private_session() {
    if [ -n "$private_session_bus_pid" ]; then
        kill "$private_session_bus_pid" 2>/dev/null || true
        private_session_bus_pid=""
    fi
    if [ -n "$private_session_runtime" ]; then
        rm -rf "$private_session_runtime"
        private_session_runtime=""
    fi
}
