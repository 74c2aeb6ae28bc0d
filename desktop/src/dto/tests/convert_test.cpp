#include <gtest/gtest.h>

#include "dto/convert.hpp"
#include "dto/entry.hpp"

namespace quorvane::dto {
namespace {

using nlohmann::json;

EntryDto minimal() {
    return *read_entry(json::parse(
        R"({"id":"0f8c2a54-3b7e-4d21-9a6c-1e5b7d3f9a20","createdAt":"2025-03-01T08:30:00Z","updatedAt":"2025-03-01T08:30:00Z"})"));
}

TEST(EntryConversion, a_minimal_record_is_a_plain_note_and_comes_back_upper_case_with_nulls) {
    auto entry = to_core(minimal());
    ASSERT_TRUE(entry) << entry.error().display();
    EXPECT_EQ(entry->id.text(), "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20");
    EXPECT_EQ(entry->kind, quorvane_storage::domain::EntryKind::Note);
    EXPECT_FALSE(entry->categoryID || entry->dueDate || entry->completedAt || entry->alarmDate);
    const auto written = to_json(from_core(*entry));
    EXPECT_EQ(written.size(), 17u);
    EXPECT_EQ(written["id"], "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20");
    EXPECT_EQ(written["createdAt"], "2025-03-01T08:30:00.000Z");
    EXPECT_TRUE(written["categoryId"].is_null());
}

TEST(EntryConversion, the_moving_forms_write_the_same_record_key_for_key) {
    EntryDto dto = minimal();
    dto.text = std::string(300, 'x') + "\n\u00e9";
    dto.category_id = "1A2B3C4D-0000-4000-8000-000000000001";
    auto entry = to_core(dto);
    ASSERT_TRUE(entry) << entry.error().display();
    const EntryDto copied = from_core(*entry);
    const std::string copied_dump = to_json(copied).dump();
    quorvane_storage::repository::Entry taken = *entry;
    EntryDto moved = from_core(std::move(taken));
    EXPECT_EQ(moved, copied);
    EXPECT_EQ(to_json(std::move(moved)).dump(), copied_dump);
}

TEST(EntryConversion, instants_round_half_up_to_the_millisecond_in_utc) {
    struct Case {
        const char* sent;
        const char* written;
    } cases[] = {
        {"2025-03-01T09:30:00.0004+01:00", "2025-03-01T08:30:00.000Z"},
        {"2025-03-01T23:59:59.9996Z", "2025-03-02T00:00:00.000Z"},
        {"2025-03-01T08:30:00.0005Z", "2025-03-01T08:30:00.001Z"},
    };
    for (const auto& c : cases) {
        EntryDto d = minimal();
        d.due_date = c.sent;
        auto entry = to_core(d);
        ASSERT_TRUE(entry) << c.sent;
        EXPECT_EQ(from_core(*entry).due_date, std::optional<std::string>(c.written)) << c.sent;
    }
}

TEST(EntryConversion, reports_only_the_first_bad_field_in_conversion_order) {
    struct Case {
        void (*spoil)(EntryDto&);
        const char* display;
    } cases[] = {
        {[](EntryDto& d) { d.due_date = "2025-03-01"; },
         "invalid entry.dueDate: \"2025-03-01\" is not RFC 3339: premature end of input"},
        {[](EntryDto& d) { d.category_id = ""; }, "invalid entry.categoryId: \"\" is not a hyphenated UUID"},
        {[](EntryDto& d) {
             d.source_recording_id = "nope";
             d.updated_at = "x";
             d.alarm_date = "2025-03-01T23:59:60Z";
         },
         "invalid entry.alarmDate: \"2025-03-01T23:59:60Z\" is not RFC 3339: input is out of range"},
        {[](EntryDto& d) {
             d.id = "a\"b";
             d.category_id = "bad";
         },
         "invalid entry.id: \"a\\\"b\" is not a hyphenated UUID"},
        {[](EntryDto& d) { d.id = std::string("a\0\x7f\xff", 4); },
         "invalid entry.id: \"a\\0\\u{7f}\xEF\xBF\xBD\" is not a hyphenated UUID"},
        {[](EntryDto& d) { d.embedding = {1.0f, std::numeric_limits<float>::infinity()}; },
         "invalid entry.embedding: holds a value that is not a finite 32-bit float"},
    };
    for (const auto& c : cases) {
        EntryDto d = minimal();
        c.spoil(d);
        auto entry = to_core(d);
        ASSERT_FALSE(entry) << c.display;
        EXPECT_EQ(entry.error().display(), c.display);
    }
}

TEST(WindowConversion, keeps_full_precision_and_checks_the_start_first) {
    auto w = window("2025-03-01T10:00:00+02:00", "2025-03-01T07:00:00.0000015Z");
    ASSERT_TRUE(w);
    EXPECT_EQ(format_utc_millis(to_instant(w->first)), "2025-03-01T08:00:00.000Z");
    EXPECT_EQ(w->second.time_since_epoch().count() % 1000000, 1);  // microseconds kept
    auto bad = window("x", "y");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().what(), "window.start");
    EXPECT_TRUE(host_now());
}

}  // namespace
}  // namespace quorvane::dto

#include "dto/dayparts_check.hpp"

namespace quorvane::dto {
namespace {

TEST(DaypartsCheck, refuses_a_clock_time_that_does_not_exist) {
    EXPECT_TRUE(check_dayparts(DaypartsDto{}));
    EXPECT_TRUE(check_dayparts(DaypartsDto{0, 23, 23, 23, 59}));
    auto hour = check_dayparts(DaypartsDto{9, 12, 24, 9, 7});
    ASSERT_FALSE(hour);
    EXPECT_EQ(hour.error().display(), "invalid dayparts.eveningHour: 24 is above 23");
    auto minute = check_dayparts(DaypartsDto{9, 12, 18, 9, 60});
    ASSERT_FALSE(minute);
    EXPECT_EQ(minute.error().what(), "dayparts.reminderMinute");
}

}  // namespace
}  // namespace quorvane::dto
