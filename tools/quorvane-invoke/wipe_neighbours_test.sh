#!/bin/sh
# A wipe through the command runner leaves nothing of what the user made:
# a note, a voice take heard from a real sound server and waiting in its
# spool, a dictation take kept in the history, and an AI provider with its
# key. After "data_wipe" no file under the runner's folders holds the note's
# words, the dictation's words or the key, no audio is left in either spool,
# the history lists nothing, the key is gone from the keychain (the same
# provider saved again without a key has none) and a question finds no old
# note.
#   wipe_neighbours_test.sh QUORVANE_INVOKE
set -u
invoke=$1
work=$(mktemp -d)
pulse=
player=
finish() {
    [ -n "$player" ] && kill "$player" 2>/dev/null
    [ -n "$pulse" ] && kill "$pulse" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT
fail() {
    echo "wipe_neighbours_test: $*" >&2
    [ -f "$work/replies" ] && cat "$work/replies" >&2
    [ -f "$work/events" ] && tail -n 40 "$work/events" >&2
    exit 1
}

export HOME="$work/home" XDG_RUNTIME_DIR="$work" PULSE_SERVER="unix:$work/pa.sock"
export XDG_DATA_HOME="$work/home/data" XDG_STATE_HOME="$work/home/state" \
    XDG_CACHE_HOME="$work/home/cache" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$HOME"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --load="module-native-protocol-unix socket=$work/pa.sock auth-anonymous=1" \
    --load="module-null-sink sink_name=qv" >"$work/pulse.log" 2>&1 &
pulse=$!
tries=0
until [ -S "$work/pa.sock" ] && pactl info >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -gt 200 ] && fail "the sound server did not start"
    sleep 0.05
done
pactl set-default-source qv.monitor || fail "no monitor source"
espeak-ng -w "$work/said.wav" "Remember to water the plants on the balcony before Friday" || fail "espeak-ng failed"
(while :; do paplay --latency-msec=20 -d qv "$work/said.wav" || exit 0; done) &
player=$!

note=0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20
take=0B7C5A52-4A55-4C5C-9B43-6A3F2D1E8F10
ask='{"question":"where is the spare key?","history":[],"cloudAllowed":false,"previousCited":[],"requestId":"r-1","consentAccount":null}'
provider='"provider":"custom","url":"http://127.0.0.1:9/v1","model":"m"'
printf 'um remember to water the plants\n' >"$work/speech.txt"
# The voice take records about a second, the dictation take about two: a
# level event of two seconds can only be the dictation's.
cat >"$work/wipe.script" <<EOF
entry_upsert {"entry":{"id":"$note","text":"The spare key is under the blue flowerpot","createdAt":"2025-03-01T08:30:00.000Z","updatedAt":"2025-03-01T08:30:00.000Z"}}
ask_answer $ask
voice_start {"id":"$take"}
await "seconds":1.
voice_stop {}
dictation_start {}
await "seconds":2.
dictation_stop {}
await "kept":true
cleanup_provider_save {"form":{$provider,"key":"sk-wipe-neighbour-5e1"}}
cleanup_provider_status {}
data_wipe {}
ask_answer $ask
dictation_history_list {"limit":5}
cleanup_provider_save {"form":{$provider}}
cleanup_provider_status {}
EOF
"$invoke" --data "$work/data" --test-speech "$work/speech.txt" --script "$work/wipe.script" \
    >"$work/replies" 2>"$work/events" || fail "a command failed"

line() { sed -n "$1p" "$work/replies"; }
# Before the wipe: the question finds the note, the voice take and the
# dictation take were made, and the key is kept.
line 2 | grep -q "$note" || fail "the first question did not find the note"
grep -q '"event":"voice:level"' "$work/events" || fail "the voice take heard nothing"
grep -q '"state":"done","delivery":{"kind":"[a-z_]*"},"text":"remember to water the plants","kept":true' \
    "$work/events" || fail "the dictation take was not kept"
line 8 | grep -q '"hasKey":true' || fail "the key was not saved: $(line 8)"
[ "$(line 9)" = "null" ] || fail "the wipe failed: $(line 9)"

# After it.
line 10 | grep -q "$note" && fail "a question after the wipe found the old note: $(line 10)"
line 10 | grep -qi "flowerpot" && fail "a question after the wipe quoted the old note: $(line 10)"
line 11 | grep -q '"rawText"' && fail "the dictation history kept a take: $(line 11)"
line 13 | grep -q '"hasKey":false' || fail "the key outlived the wipe: $(line 13)"
for spool in voice-spool dictation-spool; do
    left=$(ls -A "$work/data/$spool" 2>/dev/null | grep -v '^CACHEDIR.TAG$')
    [ -z "$left" ] || fail "audio left in $spool: $left"
done
for words in flowerpot "water the plants" sk-wipe-neighbour; do
    found=$(grep -rl -- "$words" "$work/data" "$HOME" 2>/dev/null)
    [ -z "$found" ] || fail "\"$words\" outlived the wipe in: $found"
done
exit 0
