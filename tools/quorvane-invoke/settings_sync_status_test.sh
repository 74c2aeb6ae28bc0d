#!/bin/sh
# The settings-sync status through the runner on a fresh folder, nobody
# signed in: settings are included, the notice is not answered and every
# flag derived from sync is off; an answer under a session the page never
# saw changes nothing and is answered with the current status.
#   settings_sync_status_test.sh QUORVANE_INVOKE
set -u
invoke=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "$1"
    [ -f "$work/reply" ] && { echo "reply:"; cat "$work/reply"; }
    [ -f "$work/events" ] && { echo "events:"; cat "$work/events"; }
    exit 1
}
data="$work/data"
run() { "$invoke" --data "$data" "$@" > "$work/reply" 2> "$work/events"; }
flags='"supported":true,"include":true,"acknowledged":false,"noticeDue":false,"active":false,"driving":false,"enrolled":false,"prompt":null,"undoable":null,"undoId":0,"collisions":[],"replaced":[]}'

run settings_sync_status || fail "settings_sync_status failed"
grep -qF "\"session\":0,$flags" "$work/reply" || fail "the status of a fresh folder is not the signed-out one"
grep -q '"event":"settings-sync:status"' "$work/events" || fail "the status was not announced"

run settings_open '{"cache":{}}' || fail "settings_open failed"
before=$(cat "$data/synced-settings.json")
run settings_undo '{"session":7}' || fail "settings_undo failed"
grep -qF "\"session\":0,$flags" "$work/reply" || fail "a stale undo did not answer the current status"
[ "$(cat "$data/synced-settings.json")" = "$before" ] || fail "a stale undo changed the settings file"
if grep -q '"event":"settings:changed"' "$work/events"; then fail "a stale undo told the windows of a change"; fi
exit 0
