/*
 * Pins down the rules that decide how stored records are read, sorted and compared: kind codes,
 * key order, the register table of each kind, the settings lookup and the equality of values. A
 * kind's code selects its schema, a schema entry gives the tag, value kind and columns of a
 * register, and check_setting matches a name and value against such entries. The tests share no
 * state and can run in any order.
 */
#include "quorvane_sync/registers.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "quorvane_sync/doc.hpp"

namespace {

using namespace quorvane_sync;

TEST(DocType, CodesOutsideOneToThreeReadAsUnknownAndWriteBackUnchanged) {
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end. Keeping unknown codes intact lets a record of an unfamiliar kind be written back
    // as it was read.
    for (int code = 0; code <= 255; ++code) {
        const auto doc = DocType::from_code(static_cast<std::uint8_t>(code));
        EXPECT_EQ(doc.code(), code);
        EXPECT_EQ(doc.is_known(), code >= 1 && code <= 3) << code;
    }
    EXPECT_TRUE(DocType::from_code(1).is_note());
    EXPECT_TRUE(DocType::from_code(2).is_category());
    EXPECT_TRUE(DocType::from_code(3).is_settings());
    EXPECT_EQ(DocType::from_code(9).debug(), "Unknown(9)");
}

TEST(DocType, OrdersByCodeWithUnknownKindsAmongTheKnown) {
    // Unknown kinds are not grouped at one end: 0 sorts before the notes and 4 after the settings,
    // purely by number.
    EXPECT_LT(DocType::from_code(0), DocType::note());
    EXPECT_LT(DocType::note(), DocType::category());
    EXPECT_LT(DocType::category(), DocType::settings());
    EXPECT_LT(DocType::settings(), DocType::from_code(4));
}

TEST(RecordKey, OrdersByIdTextFirstThenKind) {
    auto a = *RecordId::parse("00000000-0000-0000-0000-00000000000A");
    auto b = *RecordId::parse("00000000-0000-0000-0000-00000000000b");
    // The id was parsed from a lower-case "b" and prints in upper case, so two spellings of one id
    // give the same text and the same place in the order.
    EXPECT_EQ(b.text(), "00000000-0000-0000-0000-00000000000B");
    // Settings has the highest known code and note the lowest, yet the settings key comes first
    // because its id ends in A and not B. The kind decides only between equal ids.
    EXPECT_LT((RecordKey{a, DocType::settings()}), (RecordKey{b, DocType::note()}));
    EXPECT_LT((RecordKey{a, DocType::note()}), (RecordKey{a, DocType::category()}));
    EXPECT_EQ(RecordId::settings_singleton().text(), "00000000-0000-0000-0000-000000000001");
}

TEST(Registers, SchemaTablesAreInTagOrderWithTheFixedCounts) {
    struct Case {
        DocType doc;
        std::size_t count;
    };
    // Codes 0 and 200 name no known kind and get an empty schema, not an error, so callers can
    // loop over the result without a special case.
    for (const auto& c : {Case{DocType::note(), 8}, Case{DocType::category(), 5},
                          Case{DocType::settings(), 7}, Case{DocType::from_code(0), 0},
                          Case{DocType::from_code(200), 0}}) {
        const auto schema = schema_of(c.doc);
        ASSERT_EQ(schema.size(), c.count) << c.doc.debug();
        // A tag equals its position, which is what lets a register be found by indexing the table
        // with its tag.
        for (std::size_t i = 0; i < schema.size(); ++i) EXPECT_EQ(schema[i].tag, i);
    }
    const auto note = schema_of(DocType::note());
    EXPECT_EQ(note[3].name, "due");
    EXPECT_EQ(note[3].kind, ValueKind::Due);
    // Has to be an ASSERT, since the next line indexes the second column. A due value is spread
    // over two columns, the second being hasTime.
    ASSERT_EQ(note[3].columns.size(), 2u);
    EXPECT_EQ(note[3].columns[1], "hasTime");
    EXPECT_EQ(schema_of(DocType::category())[3].kind, ValueKind::Int);
}

TEST(Registers, CheckSettingAcceptsOnlyTheExactNameWithItsKind) {
    struct Case {
        const char* name;
        RegisterValue value;
        int tag;              // -1: refused
        const char* message;  // when refused
    };
    // The name is matched byte for byte, so another case or a trailing space is refused. An
    // accepted name must then come with its own kind of value, though an empty text still counts
    // as Text.
    const Case cases[] = {
        {"noteFont", RegisterValue::text("serif"), 2, ""},
        {"autoSaveVoiceNotes", RegisterValue::boolean(true), 4, ""},
        {"todoShortcut", RegisterValue::text(""), 6, ""},
        {"NoteFont", RegisterValue::text("serif"), -1, "not a synced setting"},
        {"noteFont ", RegisterValue::text("serif"), -1, "not a synced setting"},
        {"", RegisterValue::boolean(true), -1, "not a synced setting"},
        {"autoSaveVoiceNotes", RegisterValue::text("yes"), -1, "the setting holds Bool, not Text"},
        {"appearance", RegisterValue::integer(1), -1, "the setting holds Text, not Int"},
        {"appearance", RegisterValue::due({}), -1, "the setting holds Text, not Due"},
    };
    for (const auto& c : cases) {
        auto checked = check_setting(c.name, c.value);
        if (c.tag >= 0) {
            ASSERT_TRUE(checked) << c.name;
            EXPECT_EQ(checked->tag, c.tag);
            EXPECT_EQ(checked->name, c.name);
        } else {
            ASSERT_FALSE(checked) << c.name;
            EXPECT_EQ(checked.error().message(), c.message) << c.name;
        }
    }
}

TEST(RegisterValue, EqualityIsStructuralOverEveryField) {
    const Time at = std::chrono::sys_days{std::chrono::year{2025} / 3 / 4} + std::chrono::hours{9};
    EXPECT_NE(RegisterValue::due({at, true}), RegisterValue::due({at, false}));
    // The time flag counts even when there is no date: two dateless values are equal only if their
    // flags agree.
    EXPECT_EQ(RegisterValue::due({std::nullopt, true}), RegisterValue::due({std::nullopt, true}));
    EXPECT_NE(RegisterValue::due({std::nullopt, true}), RegisterValue::due({std::nullopt, false}));
    EXPECT_NE(RegisterValue::due({std::nullopt, false}), RegisterValue::due({at, false}));
    // The kind is part of the value, so the integer 1 and the boolean true stay different.
    EXPECT_NE(RegisterValue::integer(1), RegisterValue::boolean(true));
    EXPECT_NE(RegisterValue::opt_uuid(std::nullopt),
              RegisterValue::opt_uuid(quorvane_storage::domain::Uuid::parse(
                  "00000000-0000-0000-0000-000000000001")));
    EXPECT_EQ(RegisterValue::completion({true, at}).kind(), ValueKind::Completion);
    EXPECT_EQ(RegisterValue::due({at, true}).debug(),
              "Due { date: Some(2025-03-04 09:00:00.000), has_time: true }");
}

}  // namespace
