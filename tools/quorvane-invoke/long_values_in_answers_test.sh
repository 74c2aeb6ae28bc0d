#!/bin/sh
# No answer carries a caller's value back at length: each command below is
# sent a value of 1 MiB in the field it quotes, and each answer is a refusal
# naming that field, under 2 KB, quoting at most 200 of the value's letters.
#   long_values_in_answers_test.sh QUORVANE_INVOKE
set -u
invoke=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
big=$(head -c 1048576 /dev/zero | tr '\0' 'Q')
id=0a5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6e
: > "$work/script"
: > "$work/expected"
# command, the payload before and after the value, and the refusal's start.
add() {
    printf '%s %s%s%s\n' "$1" "$2" "$big" "$3" >> "$work/script"
    printf '%s\n' "$4" >> "$work/expected"
}
add settings_set '{"key":"' '","value":true}' 'invalid setting: \"QQQ'
add settings_dismiss_collision '{"session":1,"key":"' '"}' 'invalid setting: \"QQQ'
add settings_dismiss_replaced '{"session":1,"key":"' '"}' 'invalid setting: \"QQQ'
add voice_start '{"id":"' '"}' 'invalid id: \"QQQ'
add voice_start "{\"id\":\"$id\",\"language\":\"" '"}' 'invalid language: \"QQQ'
add dictation_start '{"language":"' '"}' 'invalid language: \"QQQ'
add stt_preload '{"language":"' '"}' 'invalid language: \"QQQ'
add voice_spool_settle '{"outcome":"committed","id":"' '"}' 'invalid id: \"QQQ'
add voice_spool_settle "{\"id\":\"$id\",\"outcome\":\"" '"}' 'invalid outcome: \"QQQ'
add voice_transcribe "{\"id\":\"$id\",\"engine\":\"" '"}' 'invalid engine: \"QQQ'
add stt_models '{"language":"' '"}' 'invalid language: \"QQQ'
add stt_models '{"preferred":"' '"}' 'invalid preferred: \"QQQ'
add pair_begin '{"attempt":1,"mode":"' '"}' 'invalid mode: \"QQQ'
add sync_device_lock '{"id":"x","reason":"","act":"' '"}' 'invalid device act: \"QQQ'

"$invoke" --data "$work/data" --script "$work/script" > "$work/replies" 2> "$work/events"
cases=$(wc -l < "$work/expected")
replies=$(wc -l < "$work/replies")
if [ "$replies" -ne "$cases" ]; then
    echo "$replies replies to $cases commands"
    exit 1
fi
failed=0
n=1
while [ "$n" -le "$cases" ]; do
    sed -n "${n}p" "$work/replies" > "$work/reply"
    command=$(sed -n "${n}p" "$work/script" | cut -d' ' -f1)
    expected=$(sed -n "${n}p" "$work/expected")
    bytes=$(wc -c < "$work/reply")
    if [ "$bytes" -ge 2048 ]; then
        echo "case $n ($command): the answer took $bytes bytes"
        failed=1
    elif grep -q 'Q\{201\}' "$work/reply"; then
        echo "case $n ($command): the answer carries more than 200 letters of the value"
        failed=1
    elif ! grep -qF "\"kind\":\"invalidArgument\",\"message\":\"$expected" "$work/reply" ||
         ! grep -qF '…\"' "$work/reply"; then
        echo "case $n ($command): unexpected answer: $(cut -c1-400 "$work/reply")"
        failed=1
    else
        echo "case $n ($command): refused in $bytes bytes"
    fi
    n=$((n + 1))
done
if grep -q 'Q\{201\}' "$work/events"; then
    echo "an event carries more than 200 letters of a value"
    failed=1
fi
exit $failed
