#!/bin/sh
# The update commands and the news through the runner, as the page sends
# them: a build folder's copy never updates itself, the preferences are
# written and announced, and the news comes from the service fake.
#   update_commands_test.sh QUORVANE_INVOKE QUORVANE_SERVICE_FAKE
set -u
invoke=$1
fake_program=$2
work=$(mktemp -d)
fake_pid=
cleanup() {
    if [ -n "$fake_pid" ]; then kill "$fake_pid" 2>/dev/null; wait "$fake_pid" 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "$1"
    [ -f "$work/reply" ] && cat "$work/reply"
    exit 1
}
data="$work/data"

"$invoke" --data "$data" update_status > "$work/reply" 2> "$work/events" || fail "update_status failed"
grep -q '"phase":{"kind":"idle"}' "$work/reply" || fail "update_status is not idle"

"$invoke" --data "$data" update_set_prefs '{"autoCheck":false,"popups":true}' > "$work/reply" 2> "$work/events" ||
    fail "update_set_prefs failed"
grep -q '"autoCheck":false,"popups":true,"updatesItself":false}$' "$work/reply" || fail "update_set_prefs did not answer both"
[ "$(grep -c '"event":"update:status"' "$work/events")" = 1 ] || fail "update_set_prefs did not announce once"
[ "$(cat "$data/update-settings.json")" = '{"autoCheck":false,"popups":true,"lastChecked":null,"toldAbout":null}' ] ||
    fail "update-settings.json is not as saved"

"$invoke" --data "$data" update_check > "$work/reply" 2> "$work/events" || fail "update_check failed"
grep -q "\"phase\":{\"kind\":\"failed\",\"reason\":\"this build doesn't update itself\"}" "$work/reply" ||
    fail "update_check did not refuse a build folder's copy"

"$invoke" --data "$data" update_restart > "$work/reply" 2> "$work/events"
grep -q '"kind":"invalidArgument"' "$work/reply" || fail "update_restart is not invalidArgument"
grep -q 'update' "$work/reply" && grep -q 'there is no update waiting' "$work/reply" ||
    fail "update_restart does not say nothing waits"

"$fake_program" > "$work/fake.out" 2>/dev/null &
fake_pid=$!
# The fake's first line is its address, once it listens.
tries=0
while [ ! -s "$work/fake.out" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 300 ] || fail "the service fake did not start"
    kill -0 "$fake_pid" 2>/dev/null || fail "the service fake ended"
    sleep 0.1
done
base=$(head -n 1 "$work/fake.out")
"$invoke" --data "$data" --api-base "$base" news_read > "$work/reply" 2> "$work/events" || fail "news_read failed"
[ "$(cat "$work/reply")" = '{"body":"{\"items\":[{\"title\":\"Hello from the fake\"}]}","appVersion":"1.0.2"}' ] ||
    fail "news_read did not answer the fake's text"
echo "update commands and news answered as the page expects"
