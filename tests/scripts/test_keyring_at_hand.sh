#!/usr/bin/env bash
# The run command's keyring decision against the real gnome-keyring in each state a new or
# a desktop machine can be in: only an unlocked default keyring is used as it is, and the
# check itself starts no keyring.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check=$here/../../scripts/keyring-at-hand.sh
session=$here/../support/keyring-session.sh

failed=0
while read -r state code said; do
    out=$("$session" "$state" "$check")
    rc=$?
    if [ "$rc" != "$code" ] || [ "$out" != "$said" ]; then
        echo "FAIL $state: exit $rc, said \"$out\"; expected exit $code, \"$said\""
        failed=1
    else
        echo "ok   $state: $out"
    fi
done <<'CASES'
unlocked 0 unlocked
locked 1 the default keyring is locked
new 1 no default keyring
not-running 1 no Secret Service running
absent 1 no Secret Service running
no-bus 1 no session bus
CASES

# Asked twice on a bus where gnome-keyring can be started: the first check started none.
out=$("$session" not-running bash -c '"$1" >/dev/null; "$1"' check "$check")
if [ "$out" != "no Secret Service running" ]; then
    echo "FAIL the check started a keyring: the second check said \"$out\""
    failed=1
else
    echo "ok   not-running, asked twice: $out"
fi
exit $failed
