#!/bin/sh
# The sync page's commands through the runner on a fresh folder, signed
# out: "sync_now" answers the status with no failure, "sync_status" the
# status alone, "sync_notices" offers nothing, pausing twice
# succeeds and leaves exactly the pause line, turning sync on asks for a
# sign-in and keeps the pause, and "sync_nudge" answers null.
#   sync_commands_test.sh QUORVANE_INVOKE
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

run sync_now || fail "sync_now failed"
grep -q '^{"status":{"firstBackupNotes":null,.*"gate":"signIn",.*"health":"idle",.*"supported":true},"failure":null}$' "$work/reply" ||
    fail "sync_now on a notebook that never joined does not answer the status with no failure"

run sync_status || fail "sync_status failed"
grep -q '^{"firstBackupNotes":null,"codeNotSaved":false,.*"gate":"signIn",.*"deviceId":null,.*"supported":true}$' "$work/reply" ||
    fail "sync_status on a notebook that never joined does not answer the signed-out status"
run sync_notices || fail "sync_notices failed"
grep -q '^{"session":[0-9]*,"userId":null,"offers":false,"notices":\[\],"reminderDue":false,"reminderOff":false,"storageFull":false}$' "$work/reply" ||
    fail "sync_notices signed out offers something"
[ -f "$data/sync-code-reminders" ] && fail "sync_notices signed out started the code reminder"

for turn in 1 2; do
    run sync_set_enabled '{"enabled":false}' || fail "pausing failed ($turn)"
    grep -q '^{"status":{.*"paused":true,.*},"outcome":"paused","recoveryCode":null,"detail":null,"failure":null,"changed":false,"deviceLimit":null}$' "$work/reply" ||
        fail "pausing does not answer the paused outcome ($turn)"
done
printf 'paused by the user\n' > "$work/expected"
cmp -s "$data/sync-paused" "$work/expected" || fail "sync-paused does not hold exactly the pause line"

run sync_set_enabled '{"enabled":true}' && fail "turning sync on signed out succeeded"
grep -q '"kind":"syncGated"' "$work/reply" && grep -q 'sign in to sync' "$work/reply" ||
    fail "turning sync on signed out does not ask for a sign-in"
[ -f "$data/sync-paused" ] || fail "a refused turn-on removed the pause"

run sync_nudge || fail "sync_nudge failed"
[ "$(cat "$work/reply")" = null ] || fail "sync_nudge does not answer null"
exit 0
