#!/usr/bin/env bash
# Runs a command on a session bus of its own whose Secret Service is in one given state,
# with the real gnome-keyring: the user's bus and keyring are never touched.
# Usage: keyring-session.sh STATE COMMAND [ARGS...]
#   unlocked    a default keyring, unlocked
#   locked      a default keyring, locked: a program that writes to it meets "Unlock Login
#               Keyring"
#   new         the keyring daemon with no keyring yet: "Choose password for new keyring"
#   not-running a bus with no Secret Service running; the first call starts gnome-keyring,
#               which has no keyring yet
#   absent      a bus that cannot start any service: no Secret Service at all
#   no-bus      no session bus at all
# Everything it starts is stopped when the command ends; the command's exit code is kept.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
state=$1
shift

runtime=$(mktemp -d /tmp/tavro-keyring-XXXXXX)
chmod 700 "$runtime"
bus_pid=""
cleanup() {
    [ -z "$bus_pid" ] || kill "$bus_pid" 2>/dev/null || true
    rm -rf "$runtime"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$runtime XDG_DATA_HOME=$runtime/data XDG_CONFIG_HOME=$runtime/config
export XDG_CACHE_HOME=$runtime/cache
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

if [ "$state" = no-bus ]; then
    unset DBUS_SESSION_BUS_ADDRESS
else
    config=(--session)
    if [ "$state" = absent ]; then
        # The session bus's own rules without its service folders.
        cat >"$runtime/bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
        config=(--config-file="$runtime/bus.conf")
    fi
    bus=$(dbus-daemon "${config[@]}" --fork --nosyslog --print-address=1 --print-pid=1)
    bus_pid=$(echo "$bus" | sed -n 2p)
    export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | sed -n 1p)
fi

# The daemon forks before it takes its name on the bus.
wait_for_keyring() {
    for _ in $(seq 50); do
        [ "$("$here/../../scripts/keyring-at-hand.sh")" = "$1" ] && return 0
        sleep 0.1
    done
    echo "keyring-session: the keyring never said \"$1\"" >&2
    exit 2
}
secret() {
    dbus-send --session --print-reply=literal --reply-timeout=5000 \
        --dest=org.freedesktop.secrets "$@"
}
case $state in
unlocked | locked)
    printf 'tavro-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
    wait_for_keyring unlocked
    if [ "$state" = locked ]; then
        default=$(secret /org/freedesktop/secrets org.freedesktop.Secret.Service.ReadAlias \
            string:default)
        secret /org/freedesktop/secrets org.freedesktop.Secret.Service.Lock \
            "array:objpath:$(echo $default)" >/dev/null
    fi
    ;;
new)
    gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1
    wait_for_keyring "no default keyring"
    ;;
not-running | absent | no-bus) ;;
*)
    echo "keyring-session: unknown state $state" >&2
    exit 2
    ;;
esac

set +e
"$@"
status=$?
set -e
exit $status
