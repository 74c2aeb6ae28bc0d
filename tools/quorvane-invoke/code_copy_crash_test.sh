#!/bin/sh
# Copying a recovery code stopped dead at each crash point the copy passes,
# then launched again: nothing of the copy's marker is left beside the
# notebook, and no file there ever holds the code.
#   code_copy_crash_test.sh QUORVANE_INVOKE
set -u
invoke=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "$1"
    ls -a "$work/data" 2>/dev/null
    exit 1
}
code="QV1-7K2M-9PQR-XW4T-HJ6N-BC3V-DF8G-LZ5S"
copy="{\"code\":\"$code\"}"

QUORVANE_FAULT_LOG="$work/points" "$invoke" --data "$work/data" sync_copy_recovery_code "$copy" > /dev/null 2>&1 ||
    fail "the copy without a crash failed"
points=$(wc -l < "$work/points")
[ "$points" -gt 0 ] || fail "the copy passed no crash point"
n=1
while [ "$n" -le "$points" ]; do
    rm -rf "$work/data"
    QUORVANE_CRASH_AT=$n "$invoke" --data "$work/data" sync_copy_recovery_code "$copy" > /dev/null 2>&1
    [ $? -eq 137 ] || fail "the copy did not stop at point $n"
    ! grep -rq "$code" "$work/data" || fail "a file holds the code after stopping at point $n"
    "$invoke" --data "$work/data" notebook_info '{}' > /dev/null 2>&1 || fail "the launch after point $n failed"
    [ -z "$(ls -a "$work/data" | grep code-on-clipboard)" ] || fail "the launch after point $n left the copy's marker"
    n=$((n + 1))
done
echo "a copy stopped at each of its $points points left nothing after the next launch"
