#!/bin/sh
# The notebook commands on a data folder with sync installed: every write
# lands as an op in the outbox beside its row and sync record, a trashed
# synced note is deleted everywhere by a delete now, a replacing import
# queues one op per record and the deletes; the same folder copied elsewhere
# opens with no engine, damaged, and queues nothing.
#   sync_installed_test.sh QUORVANE_INVOKE QUORVANE_SYNC_FIXTURE
set -eu
invoke=$1
fixture=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$work/data
mkdir -p "$data"

fail() {
    echo "$1"
    exit 1
}
# expect FOLDER FIELD VALUE: the fixture's line for FOLDER has "FIELD":VALUE.
expect() {
    line=$("$fixture" show "$1")
    case "$line" in
        *"\"$2\":$3"[,}]*) ;;
        *) fail "expected \"$2\":$3 in $line" ;;
    esac
}
run() {
    "$invoke" --data "$@" 2>>"$work/events"
}

"$fixture" install "$data" > /dev/null || fail "the fixture could not install sync"
expect "$data" engine true
expect "$data" outbox 0

a=0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20
b=2B3C4D5E-6F7A-4B2C-9D3E-4F5A6B7C8D9E
note() {
    printf '{"entry":{"id":"%s","text":"%s","createdAt":"2026-03-01T08:30:00.000Z","updatedAt":"2026-03-01T08:30:00.000Z"}}' "$1" "$2"
}
run "$data" entry_upsert "$(note "$a" "first")" > /dev/null
expect "$data" entries 1
expect "$data" records 1
expect "$data" outbox 1

run "$data" entry_upsert "$(note "$b" "second")" > /dev/null
run "$data" entry_delete "{\"id\":\"$a\"}" > /dev/null
expect "$data" trash 1
expect "$data" outbox 3
# Synced, but nobody is signed in here: nothing shows that the other
# devices follow the delete now.
reach=$(run "$data" deleted_reach "{\"id\":\"$a\"}")
[ "$reach" = '"thisDevice"' ] || fail "deleted_reach answered $reach"

# A replace: the live note b is deleted by op; two categories and three
# notes are each one op.
cat > "$work/import.quorvane.json" <<'DOC'
{"format": "quorvane.notebook", "version": 1, "exportedAt": "2026-01-01T00:00:00.000Z", "app": "x",
 "categories": [
  {"id": "1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D", "name": "Work", "shortcut": "w", "colorHex": "#336699"},
  {"id": "3C4D5E6F-7A8B-4C3D-8E4F-5A6B7C8D9E0F", "name": "Home", "shortcut": "h", "colorHex": "#996633"}],
 "entries": [
  {"id": "4D5E6F7A-8B9C-4D4E-9F5A-6B7C8D9E0F1A", "text": "one", "createdAt": "2026-03-01T08:30:00.000Z", "updatedAt": "2026-03-01T08:30:00.000Z", "categoryID": "1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D"},
  {"id": "5E6F7A8B-9C0D-4E5F-8A6B-7C8D9E0F1A2B", "text": "two", "createdAt": "2026-03-01T08:30:00.000Z", "updatedAt": "2026-03-01T08:30:00.000Z"},
  {"id": "6F7A8B9C-0D1E-4F6A-9B7C-8D9E0F1A2B3C", "text": "three", "createdAt": "2026-03-01T08:30:00.000Z", "updatedAt": "2026-03-01T08:30:00.000Z"}]}
DOC
summary=$(run "$data" --dialog "$work/import.quorvane.json" notebook_import '{"mode":"replace"}')
case "$summary" in
    *'"entries":3,"categories":2,"removed":1,'*) ;;
    *) fail "the import answered $summary" ;;
esac
expect "$data" entries 3
expect "$data" outbox 9
expect "$data" directWritesOwed false

# The folder copied elsewhere: its notebook is another file, so its sync
# identity stays unused there.
cp -a "$data" "$work/copy"
expect "$work/copy" engine false
expect "$work/copy" standing 5
"$fixture" show "$work/copy" | grep -q '"damage":"[^"]*this notebook was copied or restored: its sync identity stays unused here' ||
    fail "the copy's damage is not the copy's: $("$fixture" show "$work/copy")"
run "$work/copy" entry_upsert "$(note "$b" "written on the copy")" > /dev/null
summary=$(run "$work/copy" --dialog "$work/import.quorvane.json" notebook_import '{"mode":"merge"}')
expect "$work/copy" outbox 9
expect "$work/copy" directWritesOwed true
echo "sync installed: ok"
