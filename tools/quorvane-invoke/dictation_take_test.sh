#!/bin/sh
# One dictation take end to end through the command runner: a private
# PulseAudio server whose null sink plays espeak-ng speech over and over,
# its monitor as the default microphone; "dictation_start", a wait while
# the take records a second of it, "dictation_stop"; the scripted speech engine answers,
# the rules clean, the headless desk receives the text and the history
# keeps the row, which a second run lists.
#   dictation_take_test.sh QUORVANE_INVOKE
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
fail() { echo "dictation_take_test: $*" >&2; [ -f "$work/events" ] && cat "$work/events" >&2; exit 1; }

export HOME="$work" XDG_RUNTIME_DIR="$work" PULSE_SERVER="unix:$work/pa.sock"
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
# The speech never stops, so however late the take opens it hears speech.
# A short latency: paplay's default hands the monitor bursts of ~2 s.
(while :; do paplay --latency-msec=20 -d qv "$work/said.wav" || exit 0; done) &
player=$!

printf 'um remember to water the plants\n' >"$work/speech.txt"
# The take records until a level event says a second of audio is written.
printf 'dictation_start {}\nawait "seconds":1.\ndictation_stop {}\n' >"$work/take.script"
"$invoke" --data "$work/data" --test-speech "$work/speech.txt" --script "$work/take.script" \
    >"$work/replies" 2>"$work/events" || fail "a command failed: $(cat "$work/replies")"
[ "$(sed -n 1p "$work/replies")" = "1" ] || fail "the take id: $(cat "$work/replies")"
grep -q '"payload":{"take":1,"state":"listening"}' "$work/events" || fail "no listening"
grep -q '"payload":{"take":1,"state":"transcribing"}' "$work/events" || fail "no transcribing"
grep -q '"state":"done","delivery":{"kind":"[a-z_]*"},"text":"remember to water the plants","kept":true' \
    "$work/events" || fail "no delivered done"
# Only the backup-exclusion tag stays in the spool folder.
left=$(ls -A "$work/data/dictation-spool" 2>/dev/null | grep -v '^CACHEDIR.TAG$')
[ -z "$left" ] || fail "audio left in the spool: $left"

"$invoke" --data "$work/data" dictation_history_list '{"limit":5}' >"$work/list" 2>/dev/null ||
    fail "the history list failed"
grep -q '"rawText":"um remember to water the plants"' "$work/list" || fail "no history row: $(cat "$work/list")"
exit 0
