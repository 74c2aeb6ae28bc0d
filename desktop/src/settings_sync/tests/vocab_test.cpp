/*
 * Checks the two rule sets for setting values, the lookups by key and the keyword normaliser
 * against fixed examples, comparing results and exact error texts. The first two tests are tables:
 * each row finds its setting through by_wire and then goes through check_local or receive. Rows
 * name the setting by wire key in both tables, even where the expected error carries the storage
 * key. The tests share no mutable state, so their order does not matter, and the last one covers
 * the lookup that ends the process.
 */
#include "settings_sync/vocab.hpp"

#include <gtest/gtest.h>

namespace quorvane::settings_sync::vocab_testing {
namespace {

// An unknown name records a failure but still yields a valid reference, ALL[0], so a mistyped row
// is reported without a null dereference and the test carries on against the first setting.
const SyncedSetting& by_wire(std::string_view name) {
    const auto* s = of_wire(name);
    EXPECT_NE(s, nullptr) << name;
    return s ? *s : ALL[0];
}

std::string shown(const std::optional<Value>& v) { return v ? v->debug() : "none"; }

// Here an open choice is as strict as a closed one: "comic" is refused for noteFont, while the
// table for received values keeps it. Errors use the storage key, so a row for "appearance"
// expects "theme" in its text.
TEST(SyncedSettingVocabulary, the_user_check_stores_or_refuses_with_the_storage_key) {
    struct Case {
        const char* wire;
        Value value;
        std::optional<Value> stored;  // none: refused with `error`
        const char* error;
    } cases[] = {
        {"todoShortcut", Value::text("TODO"), Value::text("todo"), ""},
        {"todoShortcut", Value::text(" Todo "), Value::text("todo"), ""},
        {"todoShortcut", Value::text("todo"), Value::text("todo"), ""},
        {"todoShortcut", Value::text("\u0130X"), Value::text("i\u0307x"), ""},  // the full mapping grows
        {"todoShortcut", Value::text("to do"), std::nullopt, "todoShortcut has a space inside"},
        {"todoShortcut", Value::text("to\u3000do"), std::nullopt, "todoShortcut has a space inside"},
        {"todoShortcut", Value::text(""), std::nullopt, "todoShortcut is blank"},
        {"todoShortcut", Value::text(" \u2003 "), std::nullopt, "todoShortcut is blank"},
        {"todoShortcut", Value::boolean(true), std::nullopt, "Bool(true) is not a todoShortcut value"},
        {"autoSaveVoiceNotes", Value::boolean(false), Value::boolean(false), ""},
        {"autoSaveVoiceNotes", Value::text("true"), std::nullopt, "Text(\"true\") is not a captureAutoSave value"},
        {"appearance", Value::text("dark"), Value::text("dark"), ""},
        {"appearance", Value::text("purple"), std::nullopt, "Text(\"purple\") is not a theme value"},
        {"noteFont", Value::text("comic"), std::nullopt, "Text(\"comic\") is not a noteFont value"},
        {"entrySortOrder", Value::text("Updated"), std::nullopt, "Text(\"Updated\") is not a timelineSort value"},
    };
    for (const auto& c : cases) {
        auto checked = by_wire(c.wire).check_local(c.value);
        if (c.stored) {
            // Has to be fatal, because the next line dereferences the result, which holds a value
            // only on success.
            ASSERT_TRUE(checked) << c.wire << " " << c.value.debug() << ": " << checked.error();
            EXPECT_EQ(*checked, *c.stored) << c.wire << " " << c.value.debug();
        } else {
            ASSERT_FALSE(checked) << c.wire << " " << c.value.debug();
            EXPECT_EQ(checked.error(), c.error);
        }
    }
}

// Reasons name the wire key here. The malformed flag is expected only for keyword text that broke
// the keyword rules; a bool sent to a keyword setting is refused with the flag left false.
TEST(SyncedSettingVocabulary, a_received_value_is_kept_or_refused_with_the_wire_key) {
    struct Case {
        const char* wire;
        Value value;
        std::optional<Value> usable;  // none: unreadable with `reason`
        bool unlisted;
        const char* reason;
        bool malformed;
    } cases[] = {
        {"reminderShortcut", Value::text(" R "), Value::text("r"), false, "", false},
        {"reminderShortcut", Value::boolean(true), std::nullopt, false, "reminderShortcut is text", false},
        {"reminderShortcut", Value::text("a b"), std::nullopt, false, "reminderShortcut has a space inside", true},
        {"todoShortcut", Value::text("  "), std::nullopt, false, "todoShortcut is blank", true},
        {"appearance", Value::text("Dark"), std::nullopt, false, "\"Dark\" is not a appearance token", false},
        {"appearance", Value::text("dark"), Value::text("dark"), false, "", false},
        {"appearance", Value::boolean(false), std::nullopt, false, "appearance is text", false},
        {"entrySortOrder", Value::text("oldest"), std::nullopt, false, "\"oldest\" is not a entrySortOrder token", false},
        {"noteFont", Value::text(" comic "), Value::text(" comic "), true, "", false},  // kept untrimmed
        {"noteFont", Value::text("geist"), Value::text("geist"), false, "", false},
        {"noteFont", Value::text(" \t"), std::nullopt, false, "noteFont is text", false},
        {"autoSaveVoiceNotes", Value::text("true"), std::nullopt, false, "autoSaveVoiceNotes is a bool", false},
        {"autoSaveVoiceNotes", Value::boolean(false), Value::boolean(false), false, "", false},
    };
    for (const auto& c : cases) {
        const auto r = by_wire(c.wire).receive(c.value);
        const std::string what = std::string(c.wire) + " " + c.value.debug();
        // Stops the test on a mismatch, since the branch below follows the expected outcome and
        // would otherwise compare fields that the other outcome leaves at their defaults.
        ASSERT_EQ(r.usable, c.usable.has_value()) << what << ": " << r.reason;
        if (c.usable) {
            EXPECT_EQ(r.value, *c.usable) << what << " gave " << shown(r.value);
            EXPECT_EQ(r.unlisted, c.unlisted) << what;
        } else {
            EXPECT_EQ(r.reason, c.reason) << what;
            EXPECT_EQ(r.malformed, c.malformed) << what;
        }
    }
}

// "appearance" is stored as "theme", so each of those names is missing on the other side. The
// pointer comparison for noteFont shows that both lookups return the same table entry, not equal
// copies.
TEST(SyncedSettingVocabulary, the_two_key_sides_are_looked_up_apart) {
    EXPECT_EQ(of_storage("appearance"), nullptr);
    EXPECT_EQ(of_wire("theme"), nullptr);
    ASSERT_NE(of_wire("noteFont"), nullptr);
    EXPECT_EQ(of_wire("noteFont"), of_storage("noteFont"));
    EXPECT_EQ(of_storage("captureAutoSave")->wire_key, "autoSaveVoiceNotes");
    // Fails if an index differs from the one found by key, which would also happen if two entries
    // shared a wire key, because the lookup stops at the first match.
    for (const auto& s : ALL) EXPECT_EQ(position(s.wire_key), s.index);
    EXPECT_EQ(by_wire("autoSaveVoiceNotes").default_value(), Value::boolean(true));
    EXPECT_EQ(by_wire("reminderShortcut").default_value(), Value::text("r"));
}

// The no-break space and U+205F are trimmed from the ends, whereas U+0085 in the middle makes the
// whole text unusable. The last line shows lower-casing beyond ASCII.
TEST(SyncedSettingVocabulary, keywords_normalise_on_the_white_space_list_only) {
    EXPECT_EQ(normalize_keyword("\u00a0Todo\u205f"), "todo");
    EXPECT_EQ(normalize_keyword("a\u200bb"), "a\u200bb");  // a zero-width space is no white space
    EXPECT_EQ(normalize_keyword("a\u0085b"), std::nullopt);
    EXPECT_EQ(normalize_keyword("\u00c4B"), "\u00e4b");
}

// The death test runs the call in a child process and matches its stderr, so the message printed
// before the abort is part of what is checked.
TEST(SyncedSettingVocabularyDeath, an_unknown_wire_key_stops_the_program) {
    EXPECT_DEATH(position("fontSize"), "a SyncedSetting is one of ALL");
}

}  // namespace
}  // namespace quorvane::settings_sync::vocab_testing
