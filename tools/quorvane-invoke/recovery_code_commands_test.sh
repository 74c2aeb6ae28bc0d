#!/bin/sh
# The recovery-code and pairing-grid commands through the runner on a
# fresh folder, signed out: the grid of one byte is 29 modules a side and
# refused payloads name "payloadB64"; testing a code answers "failed" and
# making one "signedOut"; reading keys again answers the status;
# saving writes exactly the code and a line feed, 0600 even over a file
# others could read, and a cancelled dialog creates nothing; a copy's
# marker left by a run that did not quit goes at the next launch; no code the
# test used appears in any answer, event or file but the saved one.
#   recovery_code_commands_test.sh QUORVANE_INVOKE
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
code="QV1-7K2M-9PQR-XW4T-HJ6N-BC3V-DF8G-LZ5S"
run() {
    "$invoke" --data "$data" "$@" > "$work/reply" 2>> "$work/events"
    status=$?
    cat "$work/reply" >> "$work/replies"
    return $status
}

run pair_qr_matrix '{"payloadB64":"AQ=="}' || fail "pair_qr_matrix of one byte failed"
grep -q '^{"size":29,"modules":\[' "$work/reply" || fail "the grid of one byte is not 29 a side"
[ "$(tr -cd ',' < "$work/reply" | wc -c)" -eq 841 ] || fail "the grid of one byte does not hold 841 modules"
# A pairing payload's shape: "QVP1", a format byte, a session id and a secret.
payload=$(printf 'QVP1\001%s' "$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')" | head -c 37 | base64 -w0)
run pair_qr_matrix "{\"payloadB64\":\"$payload\"}" || fail "pair_qr_matrix of a pairing payload failed"
grep -q '^{"size":29,"modules":\[' "$work/reply" || fail "a pairing payload's grid is not 29 a side"
for refused in '{"payloadB64":""}' '{"payloadB64":"   "}'; do
    run pair_qr_matrix "$refused" && fail "pair_qr_matrix $refused succeeded"
    grep -q '"kind":"invalidArgument".*payloadB64.*a pairing code has bytes in it' "$work/reply" ||
        fail "$refused is not refused as a code without bytes"
done
long=$(head -c 2332 /dev/zero | base64 -w0)
for refused in '{"payloadB64":"AQ"}' "{\"payloadB64\":\"$long\"}"; do
    run pair_qr_matrix "$refused" && fail "pair_qr_matrix $(echo "$refused" | cut -c1-30) succeeded"
    grep -q '"kind":"invalidArgument".*payloadB64' "$work/reply" ||
        fail "$(echo "$refused" | cut -c1-30) is not an invalid payloadB64"
done

for session in 0 7; do
    run sync_test_recovery_code "{\"session\":$session,\"code\":\"$code\"}" || fail "testing a code failed ($session)"
    [ "$(cat "$work/reply")" = '"failed"' ] || fail "testing a code signed out does not answer failed ($session)"
done

# Making a new code signed out is refused before any prompt.
run sync_regenerate_recovery '{"reason":""}' && fail "making a new code signed out succeeded"
[ "$(cat "$work/reply")" = '{"kind":"pairing","message":"signedOut"}' ] ||
    fail "making a new code signed out is not the signed-out pairing word"
run sync_read_keys_again '{"atOnce":true}' || fail "reading keys again failed"
grep -q '"gate":"signIn"' "$work/reply" || fail "reading keys again does not answer the status"
run sync_read_keys_again '{"atOnce":"yes"}' && fail "reading keys again with a text for atOnce succeeded"
grep -q 'atOnce' "$work/reply" || fail "a text for atOnce is not refused by name"

saved="$work/chosen/code.txt"
mkdir -p "$work/chosen"
printf 'an older and longer file\n' > "$saved"
chmod 0644 "$saved"
run --dialog "$saved" sync_save_recovery_code "{\"code\":\"$code\",\"title\":\"t\"}" || fail "saving the code failed"
[ "$(cat "$work/reply")" = true ] || fail "saving the code does not answer true"
[ "$(stat -c %a "$saved")" = 600 ] || fail "the saved code is not 0600 but $(stat -c %a "$saved")"
printf '%s\n' "$code" | cmp -s - "$saved" || fail "the saved file is not exactly the code and a line feed"

run --dialog "$work/missing/code.txt" sync_save_recovery_code "{\"code\":\"$code\",\"title\":\"t\"}" &&
    fail "saving into a folder that does not exist succeeded"
grep -q "^{\"kind\":\"path\",\"message\":\"path: could not write $work/missing/code.txt: " "$work/reply" ||
    fail "saving into a folder that does not exist is not a path error naming the file"

run sync_save_recovery_code "{\"code\":\"$code\",\"title\":\"t\"}" || fail "a cancelled save failed"
[ "$(cat "$work/reply")" = false ] || fail "a cancelled save does not answer false"
[ "$(ls "$work/chosen")" = code.txt ] || fail "a cancelled save created a file"

run sync_recovery_code_saved '{}' || fail "sync_recovery_code_saved failed"
[ "$(cat "$work/reply")" = null ] || fail "sync_recovery_code_saved signed out does not answer null"
[ ! -e "$data/sync-code-reminders" ] || fail "noting the code saved signed out wrote the reminders"

# The runner ends without the quit flow, as a crash would: the copy's
# marker stays, holding no code, and the next launch takes it away.
run sync_copy_recovery_code "{\"code\":\"$code\"}" || fail "copying the code failed"
[ "$(cat "$work/reply")" = null ] || fail "copying the code does not answer null"
grep -Eq '^[0-9a-f]{32} [0-9a-f]{64}$' "$data/code-on-clipboard" || fail "the copy's marker is not a salt and a digest"
run notebook_info '{}' || fail "the launch after the copy failed"
[ ! -e "$data/code-on-clipboard" ] || fail "the launch after a copy left its marker"

for secret in "$code" "$payload"; do
    ! grep -qF "$secret" "$work/replies" "$work/events" || fail "an answer or event carries a secret"
    ! grep -rqF "$secret" "$data" || fail "a file in the data folder carries a secret: $(grep -rlF "$secret" "$data")"
done
echo "the recovery-code commands answered as the page expects"
