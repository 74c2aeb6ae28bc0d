/*
 * Checks the commands that list and count entries, by sending them to a real notebook file and
 * comparing the replies with the rows stored beforehand. Paging tests fill the notebook directly
 * through the repository, then walk it by cursor and by offset and expect both to agree. The
 * conversion test needs no notebook and looks only at which field an error names. The last test
 * uses times relative to the host clock, since what counts as due depends on now.
 */
#include <set>

#include <quorvane_storage/repository.hpp>

#include "commands/tests/notebook_fixture.hpp"
#include "dto/convert.hpp"
#include "dto/page_convert.hpp"

namespace quorvane::commands::testing {
namespace {

using nlohmann::json;
namespace repository = quorvane_storage::repository;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;

// Zero padding to twelve digits makes the ids sort as text in the same order as their numbers: 7
// ends in 000000000007 and 10 in 000000000010. The result is 36 characters, which fits the buffer
// with its terminator.
std::string id_of(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

class Pages : public NotebookTest {
protected:
    // `count` notes, three to a creation millisecond so that ties need the id.
    void fill(int count) {
        notebook->with_conn([&](quorvane_storage::Connection& conn) {
            // One transaction covers the whole fill, so a thousand rows cost one commit instead of
            // a thousand.
            ASSERT_TRUE(conn.execute_batch("BEGIN IMMEDIATE"));
            for (int n = 0; n < count; ++n) {
                // Integer division makes the ties: n = 0, 1, 2 share the first millisecond and 3,
                // 4, 5 the next. With 1000 rows the last one, 999, has its millisecond to itself.
                const Timestamp at{std::chrono::milliseconds(1'740'000'000'000 + n / 3)};
                ASSERT_TRUE(repository::upsert(conn, repository::Entry::make(*Uuid::parse(id_of(n)), "n", at)));
            }
            ASSERT_TRUE(conn.execute_batch("COMMIT"));
        });
    }
};

// 1000 rows at 37 a page make 27 full pages (999 rows), one page with a single row, and an empty
// page that ends the walk. As 37 is not a multiple of three, some pages end inside a group of
// equal creation times, where a cursor without the id would skip or repeat rows.
TEST_F(Pages, keyset_paging_returns_every_entry_exactly_once) {
    fill(1000);
    std::set<std::string> seen;
    json cursor = nullptr;
    // The bound ends the loop even if the cursor stopped advancing; the walk itself needs 29
    // calls.
    for (int pages = 0; pages < 200; ++pages) {
        json args = {{"filter", {{"type", "all"}}}, {"limit", 37}, {"sortBy", "created"}};
        if (!cursor.is_null()) args["afterCursor"] = cursor;
        const auto page = ok("entries_page", args);
        if (page.empty()) break;
        // insert reports false for an id already seen, so a row returned on two pages fails here,
        // and a skipped row shows in the size check after the loop.
        for (const auto& e : page) EXPECT_TRUE(seen.insert(e["id"].get<std::string>()).second) << e["id"];
        const auto& last = page.back();
        cursor = {{"createdAt", last["createdAt"]}, {"updatedAt", last["updatedAt"]}, {"id", last["id"]}};
    }
    EXPECT_EQ(seen.size(), 1000u);
    const auto all = json{{"type", "all"}};
    EXPECT_EQ(ok("entries_count", {{"filter", all}}), 1000);
    EXPECT_EQ(ok("entries_count", {{"filter", all}}), ok("entries_count", {{"filter", all}, {"sortBy", "created"}}));
}

TEST_F(Pages, a_page_at_an_offset_is_the_keyset_walk_from_that_row) {
    fill(300);
    const json all = {{"type", "all"}};
    // The limit equals the number of rows, so this one page is the complete order that the offset
    // page is measured against.
    const auto whole = ok("entries_page", {{"filter", all}, {"limit", 300}, {"sortBy", "created"}});
    const auto at = ok("entries_page", {{"filter", all}, {"limit", 50}, {"offset", 200}, {"sortBy", "created"}});
    ASSERT_EQ(at.size(), 50u);
    // at[0] is compared with whole[200] and at[49] with whole[249].
    for (std::size_t i = 0; i < at.size(); ++i) EXPECT_EQ(at[i]["id"], whole[200 + i]["id"]) << i;
    // An offset equal to the row count is valid and gives an empty page, unlike a negative one,
    // which is an error.
    EXPECT_TRUE(ok("entries_page", {{"filter", all}, {"limit", 50}, {"offset", 300}, {"sortBy", "created"}}).empty());
    auto negative = send("entries_page", {{"filter", all}, {"limit", 5}, {"offset", -1}, {"sortBy", "created"}});
    EXPECT_FALSE(negative.ok);
    EXPECT_EQ(negative.value["message"], "invalid offset: -1 is negative");
}

TEST_F(Pages, the_limit_is_refused_below_zero_and_capped_above_a_thousand) {
    // Five rows above the cap, so a reply of exactly 1000 comes from the cap and not from running
    // out of rows.
    fill(1005);
    auto negative = send("entries_page", {{"filter", {{"type", "all"}}}, {"limit", -1}, {"sortBy", "updated"}});
    EXPECT_FALSE(negative.ok);
    EXPECT_EQ(negative.value["message"], "invalid limit: -1 is negative");
    EXPECT_EQ(ok("entries_page", {{"filter", {{"type", "all"}}}, {"limit", 5000}, {"sortBy", "updated"}}).size(), 1000u);
}

// The cursor's creation time and id are both unreadable, and the error must name the creation
// time, so callers get one predictable field.
TEST(PageConversion, names_the_first_bad_field) {
    auto cursor = dto::to_core(dto::PageCursorDto{"bad", "2025-03-01T00:00:00Z", "also bad"});
    ASSERT_FALSE(cursor);
    EXPECT_EQ(cursor.error().what(), "cursor.createdAt");
    dto::EntryFilterDto category;
    category.type = dto::EntryFilterDto::Type::Category;
    category.category_id = "";
    auto filter = dto::to_core(category);
    ASSERT_FALSE(filter);
    EXPECT_EQ(filter.error().display(), "invalid filter.category.id: \"\" is not a hyphenated UUID");
    dto::EntryFilterDto day;
    day.type = dto::EntryFilterDto::Type::Day;
    // The start reads, so the refusal has to come from the end, a bare date that also lies before
    // the start.
    day.start = "2025-03-02T00:00:00Z";
    day.end = "2025-03-01";
    auto backwards = dto::to_core(day);
    ASSERT_FALSE(backwards);
    EXPECT_EQ(backwards.error().what(), "filter.day.end");
}

TEST_F(NotebookTest, due_items_leave_out_a_reminder_already_past_but_keep_an_open_todo) {
    const auto yesterday = dto::format_utc_millis(*dto::host_now() - std::chrono::hours(24));
    json reminder = entry_json(kIdA, "call");
    reminder["kind"] = "reminder";
    reminder["dueDate"] = yesterday;
    json todo = entry_json(kIdB, "file taxes");
    todo["kind"] = "todo";
    todo["dueDate"] = yesterday;
    ok("entry_upsert", {{"entry", reminder}});
    ok("entry_upsert", {{"entry", todo}});
    // The window reaches 48 hours to each side of now and both items are due 24 hours ago, so the
    // reminder's absence from the due list cannot come from the window's edge.
    const auto start = dto::format_utc_millis(*dto::host_now() - std::chrono::hours(48));
    const auto end = dto::format_utc_millis(*dto::host_now() + std::chrono::hours(48));
    // A limit of -1 is accepted here, although entries_page refuses it.
    const auto due = ok("due_items", {{"startIso", start}, {"endIso", end}, {"limit", -1}});
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0]["id"], kIdB);
    // The same window returns both items here, which proves the reminder was stored and only the
    // due list leaves it out.
    EXPECT_EQ(ok("scheduled_items", {{"startIso", start}, {"endIso", end}, {"limit", -1}, {"includeNotes", false}}).size(), 2u);
    EXPECT_EQ(ok("open_items", {{"limit", 0}}).size(), 0u);
    const auto activity = ok("activity_entries", {{"startIso", "2025-03-01T00:00:00Z"}, {"endIso", "2025-03-02T00:00:00Z"}, {"limit", 0}});
    // The total counts both entries, created at 08:30 that day, even though a limit of 0 returns
    // none of them.
    EXPECT_EQ(activity.dump(), R"({"entries":[],"totalTouched":2})");
    auto bad = send("completed_todos", {{"startIso", "2025-03-01T10:00:00+02:00"}, {"endIso", "soon"}, {"limit", 5}});
    EXPECT_EQ(bad.value["message"], "invalid window.end: \"soon\" is not RFC 3339: input contains invalid characters");
}

}  // namespace
}  // namespace quorvane::commands::testing
