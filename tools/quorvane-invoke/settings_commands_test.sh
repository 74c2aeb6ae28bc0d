#!/bin/sh
# The local settings commands through the runner, as the page sends them,
# on one data folder: the snapshot waits for the first open, the open seeds
# the store from the page's cache once, a set is checked, saved and told to
# every window only when it changes something, and the settings file holds
# the saved state in its fixed layout. The shortcut check keeps counting
# only a type word somebody chose.
#   settings_commands_test.sh QUORVANE_INVOKE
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
changed_events() { grep -c '"event":"settings:changed"' "$work/events"; }
values_of() {
    printf '{"revision":%s,"values":{"captureAutoSave":true,"defaultBrowseLens":"categories","noteFont":"plusJakarta","reminderShortcut":"r","theme":"%s","timelineSort":"created","todoShortcut":"todo"}}' "$1" "$2"
}

run shortcut_is_taken '{"shortcut":"r"}'
[ "$(cat "$work/reply")" = false ] || fail "a fresh folder's default reminder word is taken"

run settings_snapshot
[ "$(cat "$work/reply")" = null ] || fail "settings_snapshot before any open is not null"

run settings_open '{"cache":{"theme":"dark","todoShortcut":"TODO","noteFont":"comic"}}'
[ "$(cat "$work/reply")" = "$(values_of 1 dark)" ] || fail "settings_open did not seed from the cache"
[ "$(changed_events)" = 1 ] || fail "settings_open did not tell the windows once"
grep '"event":"settings:changed"' "$work/events" | grep -q "\"payload\":$(values_of 1 dark)" ||
    fail "settings:changed does not carry the snapshot"

run settings_open '{"cache":{"theme":"light","todoShortcut":"x"}}'
[ "$(cat "$work/reply")" = "$(values_of 1 dark)" ] || fail "a second settings_open changed something"
[ "$(changed_events)" = 0 ] || fail "a second settings_open told the windows"

run settings_snapshot
[ "$(cat "$work/reply")" = "$(values_of 1 dark)" ] || fail "settings_snapshot does not show the opened store"

run shortcut_is_taken '{"shortcut":"r"}'
[ "$(cat "$work/reply")" = false ] || fail "the default reminder word is taken after an open without keywords"

run settings_set '{"key":"appearance","value":"dark"}'
grep -q '"kind":"invalidArgument"' "$work/reply" && grep -q '"message":"invalid setting: \\"appearance\\" is not a synced setting"' "$work/reply" ||
    fail "a wire key was not refused naming setting"
run settings_set '{"key":"captureAutoSave","value":"false"}'
grep -q '"kind":"invalidArgument"' "$work/reply" && grep -q '"message":"invalid captureAutoSave: \\"false\\""' "$work/reply" ||
    fail "a text for a switch was not refused naming captureAutoSave"
run settings_set '{"key":"todoShortcut","value":"to do"}'
grep -q '"message":"invalid todoShortcut: todoShortcut has a space inside"' "$work/reply" ||
    fail "a keyword with a space inside was not refused"

run settings_set '{"key":"theme","value":"dark"}'
[ "$(cat "$work/reply")" = "$(values_of 1 dark)" ] || fail "setting the stored theme moved the revision"
[ "$(changed_events)" = 0 ] || fail "setting the stored theme told the windows"
run settings_set '{"key":"theme","value":"light"}'
[ "$(cat "$work/reply")" = "$(values_of 2 light)" ] || fail "setting a new theme did not answer it"
[ "$(changed_events)" = 1 ] || fail "setting a new theme did not tell the windows once"
run settings_set '{"key":"theme","value":"light"}'
[ "$(cat "$work/reply")" = "$(values_of 2 light)" ] || fail "setting the theme again moved the revision"
[ "$(changed_events)" = 0 ] || fail "setting the theme again told the windows"

# The settings file: every member, in its order, two-space indentation and
# no newline after the closing brace; only the pending write's time varies.
default_record() {
    printf '    "%s": {\n      "base": null,\n      "origin": "default",\n      "pending": false,\n      "since": null,\n      "value": %s\n    }' "$1" "$2"
}
{
    printf '{\n  "revision": 2,\n  "include": true,\n  "acknowledged": false,\n  "joined": false,\n  "last_account": null,\n  "settings": {\n'
    default_record captureAutoSave true; printf ',\n'
    default_record defaultBrowseLens '"categories"'; printf ',\n'
    default_record noteFont '"plusJakarta"'; printf ',\n'
    default_record reminderShortcut '"r"'; printf ',\n'
    printf '    "theme": {\n      "base": null,\n      "origin": "user",\n      "pending": true,\n      "since": SINCE,\n      "value": "light"\n    },\n'
    default_record timelineSort '"created"'; printf ',\n'
    default_record todoShortcut '"todo"'; printf '\n'
    printf '  }\n}'
} > "$work/expected"
sed -E 's/"since": [0-9]{13}(,?)$/"since": SINCE\1/' "$data/synced-settings.json" > "$work/saved"
[ "$(tail -c 1 "$data/synced-settings.json")" = "}" ] || fail "the settings file ends after its closing brace"
cmp -s "$work/expected" "$work/saved" || { diff "$work/expected" "$work/saved"; fail "the settings file is not in its layout"; }
[ "$(stat -c %a "$data/synced-settings.json")" = 600 ] || fail "the settings file is not private"

# Writing the word that stands changes nothing; a word of one's own counts.
run settings_set '{"key":"reminderShortcut","value":"R"}'
[ "$(changed_events)" = 0 ] || fail "setting the standing reminder word told the windows"
run shortcut_is_taken '{"shortcut":"r"}'
[ "$(cat "$work/reply")" = false ] || fail "the standing reminder word counts as chosen"
run settings_set '{"key":"reminderShortcut","value":" Q "}'
run shortcut_is_taken '{"shortcut":"q"}'
[ "$(cat "$work/reply")" = true ] || fail "a chosen reminder word is free"
run settings_set '{"key":"reminderShortcut","value":"R"}'
run shortcut_is_taken '{"shortcut":"R"}'
[ "$(cat "$work/reply")" = true ] || fail "the reminder word chosen back is free"
echo "settings commands answered as the page expects"
