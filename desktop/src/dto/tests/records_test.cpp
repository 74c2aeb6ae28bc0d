/*
 * Checks how the records are read from JSON and written back, and how timestamps are parsed and
 * rounded. JSON goes in either as raw text, through the readers ending in _text, or as an already
 * parsed value; the answer holds a record or an error with a message. Accepted records are checked
 * by field, and entries and categories are also written out again to fix their keys. The tests
 * share just one constant entry text, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <limits>

#include "dto/category.hpp"
#include "dto/document.hpp"
#include "dto/entry.hpp"
#include "dto/instant.hpp"
#include "dto/page.hpp"
#include "dto/parse_options.hpp"

namespace quorvane::dto {
namespace {

using nlohmann::json;

// Holds the three keys an entry cannot do without and nothing else, so the other fields must come
// from defaults. The document test splices the same text into its entries array.
const char* minimal_entry =
    R"({"id":"0f8c2a54-3b7e-4d21-9a6c-1e5b7d3f9a20","createdAt":"2025-03-01T08:30:00Z","updatedAt":"2025-03-01T08:30:00Z"})";

TEST(EntryRecord, minimal_object_reads_as_a_note_with_defaults_and_writes_17_keys_in_order) {
    auto e = read_entry_text(minimal_entry);
    ASSERT_TRUE(e) << e.error().message;
    EXPECT_EQ(e->kind, EntryKindDto::Note);
    EXPECT_EQ(e->text, "");
    EXPECT_FALSE(e->category_id || e->due_date || e->completed_at || e->alarm_date || e->source_recording_id);
    EXPECT_FALSE(e->has_time || e->done || e->alarm_enabled || e->is_pinned || e->is_locked);
    EXPECT_TRUE(e->embedding.empty());
    EXPECT_EQ(e->embedding_model_version, "");

    const auto written = to_json(*e);
    std::vector<std::string> keys;
    for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
    // A plain nlohmann::json object sorts its keys, while this list is not alphabetical ("text"
    // stands before "categoryId"), so the comparison holds only while to_json returns a type that
    // keeps insertion order.
    const std::vector<std::string> expected = {
        "id", "kind", "text", "categoryId", "dueDate", "hasTime", "done", "completedAt",
        "alarmEnabled", "alarmDate", "isPinned", "isLocked", "createdAt", "updatedAt",
        "embedding", "embeddingModelVersion", "sourceRecordingId"};
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(written["categoryId"].is_null());
}

struct RefusedCase {
    const char* text;
    const char* message_part;
};

// Names each case by its text, not by the bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.text; }

class EntryRecordRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(EntryRecordRefuses, with_the_reader_naming_the_fault) {
    auto e = read_entry_text(GetParam().text);
    ASSERT_FALSE(e);
    EXPECT_NE(e.error().message.find(GetParam().message_part), std::string::npos) << e.error().message;
}

// The first three rows add one required key at a time, showing that missing keys are reported in
// the order id, createdAt, updatedAt. Null is refused for kind and hasTime although both may be
// left out. The repeated text key needs the text reader, because a parsed json object keeps one
// member per key.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryRecordRefuses,
    ::testing::Values(
        RefusedCase{"{}", "missing field `id`"},
        RefusedCase{R"({"id":"x"})", "missing field `createdAt`"},
        RefusedCase{R"({"id":"x","createdAt":"a"})", "missing field `updatedAt`"},
        RefusedCase{R"({"id":"x","createdAt":"a","updatedAt":"b","kind":"Note"})", "unknown variant `Note`"},
        RefusedCase{R"({"id":"x","createdAt":"a","updatedAt":"b","kind":null})", "invalid type: null"},
        RefusedCase{R"({"id":"x","createdAt":"a","updatedAt":"b","hasTime":null})", "invalid type: null"},
        RefusedCase{R"({"id":"x","createdAt":"a","updatedAt":"b","text":1})", "expected a string"},
        RefusedCase{R"({"id":"x","createdAt":"a","updatedAt":"b","text":"p","text":"q"})", "duplicate field `text`"},
        RefusedCase{R"([1])", "expected struct EntryDto"}));

TEST(EntryRecord, null_optionals_read_as_absent_and_unknown_keys_are_skipped) {
    auto e = read_entry(json::parse(
        R"({"id":"x","createdAt":"a","updatedAt":"b","categoryId":null,"extra":{"deep":[1,2]},"embedding":[0.1,2]})"));
    ASSERT_TRUE(e) << e.error().message;
    EXPECT_FALSE(e->category_id);
    ASSERT_EQ(e->embedding.size(), 2u);
    // Widening the float 0.1 plainly to double would print 0.10000000149011612, so the expected
    // text demands the short decimal form. The integer 2 became a float on reading and comes back
    // as 2.0.
    EXPECT_EQ(to_json(*e)["embedding"].dump(), "[0.1,2.0]");
}

TEST(EntryRecord, an_embedding_value_beyond_the_float_range_reads_as_infinity_of_its_sign) {
    // The largest float is about 3.4028e38: 1e39 and -1e300 fit a double but lie beyond it,
    // whereas 3.4e38 stays just inside and must remain finite.
    auto e = read_entry(json::parse(
        R"({"id":"x","createdAt":"a","updatedAt":"b","embedding":[1e39,-1e300,0.5,3.4e38]})"));
    ASSERT_TRUE(e) << e.error().message;
    ASSERT_EQ(e->embedding.size(), 4u);
    EXPECT_EQ(e->embedding[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(e->embedding[1], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(e->embedding[2], 0.5f);
    EXPECT_EQ(e->embedding[3], 3.4e38f);
}

TEST(CategoryRecord, missing_keys_come_in_declared_order_and_listing_keys_appear_only_when_set) {
    auto missing = read_category(json::parse(R"({"id":"x","name":"n"})"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "missing field `shortcut`");
    auto null_about = read_category(json::parse(R"({"id":"x","name":"n","shortcut":"s","colorHex":"#f","about":null})"));
    EXPECT_FALSE(null_about);

    // The empty about is still written, while nullopt and false leave out parkedShortcut and
    // heldByAnother; setting both fields below adds the two keys at the end.
    CategoryDto plain{"ID", "Work", "w", "#fff", "", std::nullopt, false};
    EXPECT_EQ(to_json(plain).dump(), R"({"id":"ID","name":"Work","shortcut":"w","colorHex":"#fff","about":""})");
    plain.parked_shortcut = "Work";
    plain.held_by_another = true;
    EXPECT_EQ(to_json(plain).dump(),
              R"({"id":"ID","name":"Work","shortcut":"w","colorHex":"#fff","about":"","parkedShortcut":"Work","heldByAnother":true})");
}

// The type key picks the variant wherever it stands in the object, unknown keys are passed over,
// and names are case-sensitive. A category may lack its id or give null, but a day needs both
// start and end.
TEST(FilterRecord, tag_rules) {
    struct Case {
        const char* text;
        bool ok;
        EntryFilterDto::Type type;
    } cases[] = {
        {R"({"type":"pinned","x":1})", true, EntryFilterDto::Type::Pinned},
        {R"({"x":1,"type":"category"})", true, EntryFilterDto::Type::Category},
        {R"({"type":"category","id":null})", true, EntryFilterDto::Type::Category},
        {R"({"type":"day","start":"a","end":"b"})", true, EntryFilterDto::Type::Day},
        {R"({"type":"Pinned"})", false, {}},
        {R"({"type":1})", false, {}},
        {R"({"start":"a"})", false, {}},
        {R"({"type":"day","start":"a"})", false, {}},
        {R"({"type":"range","start":1,"end":"b"})", false, {}},
    };
    for (const auto& c : cases) {
        auto f = read_filter(json::parse(c.text));
        EXPECT_EQ(static_cast<bool>(f), c.ok) << c.text;
        // Refused rows carry {} as their type merely to fill the struct, so it is not compared for
        // them.
        if (f && c.ok) {
            EXPECT_EQ(f->type, c.type) << c.text;
        }
    }
    auto day = read_filter(json::parse(R"({"type":"day","start":"a"})"));
    EXPECT_EQ(day.error().message, "missing field `end`");
    auto no_id = read_filter(json::parse(R"({"type":"category"})"));
    EXPECT_FALSE(no_id->category_id);
    EXPECT_FALSE(read_sort(json("Created")));
    EXPECT_EQ(*read_sort(json("updated")), SortByDto::Updated);
}

TEST(ParseOptionsRecord, absent_null_and_empty_give_the_defaults) {
    auto none = read_parse_options(nullptr);
    const json null_value = nullptr;
    auto null_options = read_parse_options(&null_value);
    const json empty = json::object();
    auto empty_options = read_parse_options(&empty);
    // The answer has two layers: the outer tells whether reading succeeded, the inner whether
    // there were options at all. A null pointer and a JSON null succeed with an empty inner value;
    // an empty object gives a record with its parts unset.
    ASSERT_TRUE(none && null_options && empty_options);
    EXPECT_FALSE(*none);
    EXPECT_FALSE(*null_options);
    ASSERT_TRUE(*empty_options);
    const ParseOptionsDto& p = **empty_options;
    EXPECT_FALSE(p.dayparts || p.overrides || p.type_shortcuts || p.numeric_order || p.now || p.timezone);
    EXPECT_EQ(DaypartsDto{}, (DaypartsDto{9, 12, 18, 9, 7}));
    EXPECT_TRUE(ParseOverridesDto{}.honor_quote_shields);
    EXPECT_EQ(TypeShortcutsDto{}.reminder, "r");
}

TEST(ParseOptionsRecord, each_field_defaults_on_its_own_and_bad_values_fail) {
    // One key is set in each nested object and its neighbours must keep their defaults:
    // reminderHour 8 changes the fourth dayparts number from 9 to 8 and leaves 9, 12, 18 and 7.
    const json options = json::parse(
        R"({"dayparts":{"reminderHour":8},"overrides":{"suppressDate":true},"typeShortcuts":{"todo":"task"},"numericOrder":"ymd"})");
    auto p = read_parse_options(&options);
    // This can also fail on a success without options, so the message is asked for just when p
    // holds an error.
    ASSERT_TRUE(p && *p) << (p ? "" : p.error().message);
    EXPECT_EQ((*p)->dayparts, (DaypartsDto{9, 12, 18, 8, 7}));
    EXPECT_TRUE((*p)->overrides->suppress_date);
    EXPECT_TRUE((*p)->overrides->honor_quote_shields);
    EXPECT_EQ((*p)->type_shortcuts->reminder, "r");
    EXPECT_EQ((*p)->type_shortcuts->todo, "task");
    EXPECT_EQ((*p)->numeric_order, NumericDateOrderDto::Ymd);

    // Among the refused numbers, 4294967296 is 2^32, one past the largest unsigned 32-bit value. A
    // null inside dayparts is refused too, although null for the whole object, tested below, means
    // unset.
    for (const char* bad : {R"({"dayparts":{"reminderMinute":-1}})", R"({"dayparts":{"reminderMinute":1.5}})",
                            R"({"dayparts":{"reminderMinute":null}})", R"({"dayparts":{"morningHour":4294967296}})",
                            R"({"numericOrder":"DMY"})", R"({"typeShortcuts":{"todo":null}})"}) {
        const json v = json::parse(bad);
        EXPECT_FALSE(read_parse_options(&v)) << bad;
    }
    const json null_dayparts = json::parse(R"({"dayparts":null})");
    auto nd = read_parse_options(&null_dayparts);
    ASSERT_TRUE(nd);
    EXPECT_FALSE((*nd)->dayparts);
}

TEST(DocumentRecord, reads_whole_or_not_at_all_and_text_errors_carry_the_position) {
    // A bad value must carry a position, not just bad syntax: this text is valid JSON on a single
    // line, and its fault is the version below zero.
    auto negative = read_document_text(
        R"({"format":"quorvane.notebook","version":-1,"exportedAt":"x","app":"a","categories":[],"entries":[]})");
    ASSERT_FALSE(negative);
    EXPECT_NE(negative.error().message.find("line 1 column"), std::string::npos);
    // The entry has only an id, and its missing keys fail the whole document instead of dropping
    // that entry.
    auto bad_entry = read_document_text(
        R"({"format":"f","version":2,"exportedAt":"x","app":"a","categories":[],"entries":[{"id":"x"}]})");
    EXPECT_FALSE(bad_entry);
    auto not_json = read_document_text("{\n  \"format\": ");
    ASSERT_FALSE(not_json);
    EXPECT_NE(not_json.error().message.find("line 2"), std::string::npos) << not_json.error().message;
    auto ok = read_document_text(
        R"({"format":"f","version":2,"exportedAt":"x","app":"a","categories":[],"entries":[)" +
        std::string(minimal_entry) + "]}");
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(ok->version, 2u);
    EXPECT_EQ(ok->entries.size(), 1u);
    EXPECT_FALSE(read_import_mode(json("Merge")));
}

TEST(Instant, reads_any_offset_and_writes_utc_millis) {
    // Offsets are taken off to reach UTC: 09:30 at +01:00 is 08:30Z. Rounding goes to the nearest
    // millisecond with a tie going up, so 59.9995 s becomes 60.000 and carries into the next year,
    // while .0004999 falls to .000.
    struct Case {
        const char* in;
        const char* rounded_out;
    } cases[] = {
        {"2025-03-01T09:30:00.0004+01:00", "2025-03-01T08:30:00.000Z"},
        {"2025-03-01T23:59:59.9996Z", "2025-03-02T00:00:00.000Z"},
        {"2025-12-31T23:59:59.9995Z", "2026-01-01T00:00:00.000Z"},
        {"2025-03-01T10:00:00+02:00", "2025-03-01T08:00:00.000Z"},
        {"2025-03-01t08:00:00.123456789123z", "2025-03-01T08:00:00.123Z"},
        {"2025-03-01T08:00:00.0004999Z", "2025-03-01T08:00:00.000Z"},
        {"9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) {
        auto at = parse_rfc3339(c.in);
        ASSERT_TRUE(at) << c.in << ": " << at.error();
        EXPECT_EQ(format_utc_millis(round_to_millis(*at)), c.rounded_out) << c.in;
    }
    auto full = parse_rfc3339("2025-03-01T08:30:00.0004Z");
    // Parsing keeps what lies below a millisecond, as rounding is a separate step: .0004 s leaves
    // 400, counted in microseconds.
    EXPECT_EQ((full->time_since_epoch() % std::chrono::milliseconds{1}).count(), 400);
    // Refused in turn: no time, a day that does not exist, a leap second, no offset, trailing
    // text, hour 24, and a point without digits.
    for (const char* bad : {"2025-03-01", "2025-02-30T00:00:00Z", "2025-03-01T23:59:60Z", "2025-03-01T08:00:00",
                            "2025-03-01T08:00:00Zjunk", "2025-03-01T24:00:00Z", "2025-03-01T08:00:00.Z"}) {
        EXPECT_FALSE(parse_rfc3339(bad)) << bad;
    }
}

}  // namespace
}  // namespace quorvane::dto
