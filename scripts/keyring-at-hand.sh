#!/usr/bin/env bash
# Asks the session's Secret Service, without prompting and without starting one, whether
# its default keyring is there and unlocked: only then can the program keep its API key
# with no "Choose password for new keyring" or "Unlock Login Keyring" in the user's way.
# Prints one line, "unlocked" or why the keyring is not at hand; exits 0 only when
# unlocked. Uses the bus of DBUS_SESSION_BUS_ADDRESS.
set -uo pipefail

not_at_hand() {
    echo "$1"
    exit 1
}
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || not_at_hand "no session bus"

# A keyring stuck on a prompt or a bus that never answers counts as none.
ask() {
    timeout 5 dbus-send --session --print-reply=literal --reply-timeout=3000 "$@" 2>/dev/null
}
# Asking the service by name would start it when it is only installed; a keyring started
# that way has nothing unlocked anyway.
owner=$(ask --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets) ||
    not_at_hand "the session bus does not answer"
case $owner in
*"boolean true"*) ;;
*) not_at_hand "no Secret Service running" ;;
esac

secrets=(--dest=org.freedesktop.secrets)
collection=$(ask "${secrets[@]}" /org/freedesktop/secrets \
    org.freedesktop.Secret.Service.ReadAlias string:default) ||
    not_at_hand "the Secret Service does not answer"
collection=$(echo $collection)
# "/" when there is no default keyring yet: the first key would ask for a new one.
case $collection in
/org/freedesktop/secrets/collection/* | /org/freedesktop/secrets/aliases/*) ;;
*) not_at_hand "no default keyring" ;;
esac

locked=$(ask "${secrets[@]}" "$collection" org.freedesktop.DBus.Properties.Get \
    string:org.freedesktop.Secret.Collection string:Locked) ||
    not_at_hand "the Secret Service does not answer"
case $locked in
*"boolean false"*) echo "unlocked" ;;
*"boolean true"*) not_at_hand "the default keyring is locked" ;;
*) not_at_hand "the Secret Service gave no lock state" ;;
esac
