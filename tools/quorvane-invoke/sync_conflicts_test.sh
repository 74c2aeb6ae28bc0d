#!/bin/sh
# The conflict copies view through the runner: a notebook that never synced
# has no device id and no rows, and a second read changes nothing.
#   sync_conflicts_test.sh QUORVANE_INVOKE
set -u
invoke=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for turn in 1 2; do
    "$invoke" --data "$work/data" sync_conflicts '{}' > "$work/reply" 2> "$work/events" || {
        echo "sync_conflicts failed ($turn)"; cat "$work/reply" "$work/events"; exit 1; }
    [ "$(cat "$work/reply")" = '{"deviceId":null,"rows":[]}' ] || {
        echo "a notebook that never synced answers otherwise ($turn):"; cat "$work/reply"; exit 1; }
done
exit 0
