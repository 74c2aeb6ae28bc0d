#!/bin/sh
# The set-up's background work outlives the runner's last reply: a folder
# whose note still owes its vector starts the re-embed sweep at every launch,
# and the sweep tells the windows after the reply is printed. 200 runs, four
# folders at a time, each must exit 0 (a run that tears the app down under
# the sweep dies of a signal).
#   background_work_after_reply_test.sh QUORVANE_INVOKE
set -u
invoke=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
note='{"entry":{"id":"0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20","text":"owes a vector","createdAt":"2025-03-01T08:30:00.000Z","updatedAt":"2025-03-01T08:30:00.000Z"}}'
"$invoke" --data "$work/seed" entry_upsert "$note" > /dev/null 2>&1 || { echo "the note was not written"; exit 1; }
# The next launch starts the sweep (await gives up after 30 s).
printf 'notebook_info {}\nawait "event":"ask:reembed"\n' > "$work/await.script"
"$invoke" --data "$work/seed" --script "$work/await.script" > /dev/null 2> "$work/seed.events" ||
    { echo "a launch did not start the re-embed sweep:"; cat "$work/seed.events"; exit 1; }

runs_per_folder=50
for folder in 1 2 3 4; do
    cp -r "$work/seed" "$work/run$folder"
    (
        i=0
        while [ "$i" -lt "$runs_per_folder" ]; do
            "$invoke" --data "$work/run$folder" notebook_info '{}' > "$work/reply$folder" 2> /dev/null
            code=$?
            if [ "$code" -ne 0 ] || ! grep -q '"entryCount":1' "$work/reply$folder"; then
                echo "folder $folder run $i: exit $code"
            fi
            i=$((i + 1))
        done
    ) > "$work/failures$folder" &
done
wait
failures=$(cat "$work"/failures* | wc -l)
cat "$work"/failures*
if [ "$failures" -ne 0 ]; then
    echo "$failures of $((4 * runs_per_folder)) runs failed"
    exit 1
fi
echo "$((4 * runs_per_folder)) runs exited 0"
