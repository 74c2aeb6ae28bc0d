#!/bin/sh
# The consent screen's answer through the runner on a fresh folder: a grant
# without the settings session the page saw, or with another, records
# nothing and answers the unchanged status; the launch's session 0 writes
# the marker's one line; withdrawing twice succeeds and leaves sync paused.
#   consent_command_test.sh QUORVANE_INVOKE
set -u
invoke=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "$1"
    [ -f "$work/reply" ] && { echo "reply:"; cat "$work/reply"; }
    exit 1
}
data="$work/data"
run() { "$invoke" --data "$data" "$@" > "$work/reply" 2> "$work/events"; }

for stale in '{"granted":true}' '{"granted":true,"session":5}'; do
    run sync_set_consent "$stale" || fail "sync_set_consent $stale failed"
    grep -q '"consented":false,' "$work/reply" || fail "$stale did not answer the unchanged status"
    [ ! -e "$data/sync-consent" ] || fail "$stale wrote the consent marker"
done

run sync_set_consent '{"granted":true,"session":0}' || fail "granting failed"
grep -q '"consented":true,' "$work/reply" || fail "the grant did not answer the status it made"
[ "$(od -An -c "$data/sync-consent" | tr -s ' ')" = "$(printf 'agreed by the user\n' | od -An -c | tr -s ' ')" ] ||
    fail "the consent marker is not the one line"

for turn in 1 2; do
    run sync_set_consent '{"granted":false}' || fail "withdrawing failed ($turn)"
    grep -q '"paused":true,"consented":false,' "$work/reply" || fail "withdrawing did not answer paused ($turn)"
done
[ ! -e "$data/sync-consent" ] || fail "the consent marker outlived the withdrawal"
[ -e "$data/sync-paused" ] || fail "withdrawing did not pause sync"
echo "the consent command answered as the page expects"
