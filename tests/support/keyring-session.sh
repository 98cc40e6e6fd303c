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
source "$here/../../scripts/private-session.sh"
state=$1
shift

make_private_runtime tavro-keyring
export "${private_session_env[@]}"
trap stop_private_session EXIT

if [ "$state" = no-bus ]; then
    unset DBUS_SESSION_BUS_ADDRESS
elif [ "$state" = absent ]; then
    # The session bus's own rules without its service folders.
    cat >"$private_session_runtime/bus.conf" <<'CONF'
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
    start_private_bus --config-file="$private_session_runtime/bus.conf"
else
    start_private_bus
fi

keyring_says() {
    wait_for_keyring "$1" >/dev/null ||
        { echo "keyring-session: the keyring never said \"$1\"" >&2; exit 2; }
}
secret() {
    dbus-send --session --print-reply=literal --reply-timeout=5000 \
        --dest=org.freedesktop.secrets "$@"
}
case $state in
unlocked | locked)
    start_unlocked_keyring tavro-test
    keyring_says unlocked
    if [ "$state" = locked ]; then
        default=$(secret /org/freedesktop/secrets org.freedesktop.Secret.Service.ReadAlias \
            string:default)
        secret /org/freedesktop/secrets org.freedesktop.Secret.Service.Lock \
            "array:objpath:$(echo $default)" >/dev/null
    fi
    ;;
new)
    gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1
    keyring_says "no default keyring"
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
