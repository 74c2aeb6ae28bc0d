/*
 * Exercises the category functions through a SQLite connection: where a category lands in the
 * display order, how a taken shortcut or a damaged row is reported, and when a name counts as
 * taken. The fixture tests write mostly through the functions under test and use plain SQL to read
 * one order back or to plant rows those functions would not write. The marker tests need no
 * database: they build marker texts and parse them back.
 */
#include <cctype>
#include <limits>
#include <optional>

#include "notebook_fixture.hpp"

namespace quorvane_storage::testing {
namespace {

using categories::Category;

// The arguments decide the whole value, so two calls with equal arguments compare equal and a test
// can check a listed category in one step.
Category category(int n, std::string name, std::string shortcut) {
    return Category{id(n), std::move(name), std::move(shortcut), "#FF8800", ""};
}

class Categories : public Notebook {
protected:
    // Asks the table itself, so a check on one category's order does not depend on the listing
    // functions.
    std::int64_t order_of(int n) {
        return integer("SELECT \"sortOrder\" FROM \"category\" WHERE \"id\" = '" + id(n).text() + "'");
    }
    // Keeps the sequence that all() gave. Sorting here would hide the very thing the tests
    // compare.
    std::vector<std::string> names_in_display_order() {
        std::vector<std::string> names;
        for (const auto& c : ok(categories::all(conn()))) names.push_back(c.name);
        return names;
    }
};

TEST_F(Categories, an_empty_table_gives_empty_lists_and_the_first_order_zero) {
    EXPECT_TRUE(ok(categories::all(conn())).empty());
    EXPECT_TRUE(ok(categories::all_with_order(conn())).empty());
    // Two layers: ok() takes the value out of a successful result, and that value is an empty
    // optional when no row is damaged.
    EXPECT_FALSE(ok(categories::first_damaged(conn())));
    ok(categories::upsert(conn(), category(1, "Work", "w")));
    EXPECT_EQ(order_of(1), 0);
}

// The new order is the largest stored one plus one: 0 and 5 give 6. A lone -3 gives -2, so the
// zero of an empty table is no lower bound.
TEST_F(Categories, a_new_category_goes_after_the_largest_order) {
    struct Case {
        std::vector<std::int64_t> stored;
        std::int64_t expected;
    };
    const Case cases[] = {
        {{0, 5}, 6},
        {{-3}, -2},
        // At the top of the range the new category shares the last place.
        {{std::numeric_limits<std::int64_t>::max()}, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) {
        // Without this, category 99 would still be there from the case before, and upsert would
        // keep its old order: 6 where the second case expects -2.
        exec("DELETE FROM \"category\"");
        int n = 1;
        for (const auto order : c.stored) {
            // The number goes into the shortcut as well, because two categories with one shortcut
            // are refused.
            ok(categories::upsert_with_order(conn(), category(n, "c" + std::to_string(n), "s" + std::to_string(n)), order));
            ++n;
        }
        ok(categories::upsert(conn(), category(99, "new", "new")));
        EXPECT_EQ(order_of(99), c.expected) << c.stored.back();
    }
}

TEST_F(Categories, saving_an_existing_category_keeps_its_place) {
    ok(categories::upsert_with_order(conn(), category(1, "Work", "w"), 7));
    Category renamed = category(1, "Job", "j");
    renamed.about = "paid things";
    // The id has a row already, so name, shortcut and about are replaced while the order stays 7.
    // As a new category it would have got 8.
    ok(categories::upsert(conn(), renamed));
    const auto listed = ok(categories::all_with_order(conn()));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], (categories::Ordered{renamed, 7}));
}

TEST_F(Categories, reorder_writes_list_positions_and_nothing_else) {
    // Ids 1, 2 and 3 start at 11, 12 and 13, values that no list position below can give, so a
    // changed order shows.
    for (int n : {1, 2, 3}) ok(categories::upsert_with_order(conn(), category(n, "c", "s" + std::to_string(n)), 10 + n));
    // Each id gets its index in the list: 3 gets 0 and 1 gets 1. Id 77 has no row, and the call
    // still succeeds.
    ok(categories::reorder(conn(), {id(3), id(1), id(77)}));
    EXPECT_EQ(order_of(3), 0);
    EXPECT_EQ(order_of(1), 1);
    EXPECT_EQ(order_of(2), 12);  // not in the list: unchanged
    // An empty list is a success that writes nothing.
    ok(categories::reorder(conn(), {}));
    EXPECT_EQ(order_of(3), 0);
}

TEST_F(Categories, a_taken_shortcut_fails_and_changes_nothing) {
    ok(categories::upsert(conn(), category(1, "Work", "w")));
    // Both writes run while the list is built, before the first pass of the loop. The second
    // therefore also meets the table as the first failure left it.
    for (const auto& write : {categories::upsert(conn(), category(2, "Other", "w")),
                              categories::upsert_with_order(conn(), category(2, "Other", "w"), 3)}) {
        ASSERT_FALSE(write);
        // SQLite keeps the primary code in the low byte of an extended one:
        // SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff is 19.
        EXPECT_EQ(write.error().sqlite_code() & 0xff, 19);  // SQLITE_CONSTRAINT
    }
    EXPECT_EQ(ok(categories::all(conn())), std::vector<Category>{category(1, "Work", "w")});
}

TEST_F(Categories, shortcut_holder_is_exact_and_leaves_out_the_given_id) {
    ok(categories::upsert(conn(), category(1, "Work", "Work")));
    EXPECT_EQ(ok(categories::shortcut_holder(conn(), "Work", std::nullopt)), id(1));
    // Leaving out the category's own id lets it be saved again with the shortcut it already has.
    EXPECT_FALSE(ok(categories::shortcut_holder(conn(), "Work", id(1))));
    EXPECT_EQ(ok(categories::shortcut_holder(conn(), "Work", id(2))), id(1));
    EXPECT_FALSE(ok(categories::shortcut_holder(conn(), "work", std::nullopt)));
}

// Order counts first, so zebra at -1 leads. The other four share 0 and fall back to the folded
// name, where Á sorts as a. Plain byte order would put Banana before apple and Á after cherry.
TEST_F(Categories, equal_orders_list_by_folded_name) {
    for (const auto& [n, name] : std::vector<std::pair<int, std::string>>{
             {1, "cherry"}, {2, "Banana"}, {3, "apple"}, {4, "\xc3\x81rbol"}, {5, "zebra"}}) {
        ok(categories::upsert_with_order(conn(), category(n, name, name), n == 5 ? -1 : 0));
    }
    EXPECT_EQ(names_in_display_order(),
              (std::vector<std::string>{"zebra", "apple", "\xc3\x81rbol", "Banana", "cherry"}));
}

TEST_F(Categories, damaged_rows_fail_reads_and_are_named) {
    ok(categories::upsert(conn(), category(1, "Fine", "f")));
    // A column of text affinity turns a number into text, so a blob stands
    // for the wrong value type.
    exec("INSERT INTO \"category\" VALUES ('" + id(2).text() + "', x'2a', 'n', '#000', 0, '')");
    // One damaged row fails the whole listing, though row 1 is sound. first_damaged succeeds on
    // the same table, which is how the row can be found.
    auto listed = categories::all_with_order(conn());
    ASSERT_FALSE(listed);
    EXPECT_TRUE(listed.error().is<InvalidColumnType>());
    auto damaged = ok(categories::first_damaged(conn()));
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->id, id(2));

    // Here the id is text, the right type, but not an id. The failure is therefore a conversion
    // and not a column type.
    exec("INSERT INTO \"category\" VALUES ('(bad id)', 'Bad', 'b', '#000', 0, '')");
    auto displayed = categories::all(conn());
    ASSERT_FALSE(displayed);
    EXPECT_TRUE(displayed.error().is<ConversionFailure>());
    auto holder = categories::shortcut_holder(conn(), "b", std::nullopt);
    ASSERT_FALSE(holder);
    ASSERT_TRUE(holder.error().is<ConversionFailure>());
    EXPECT_EQ(holder.error().get_if<ConversionFailure>()->index, 0);
    // "(bad id)" sorts before the canonical ids, so it is the first damaged row.
    damaged = ok(categories::first_damaged(conn()));
    ASSERT_TRUE(damaged);
    // The row is reported even though its own id cannot be read; the id is then empty, so a caller
    // must test it before use.
    EXPECT_FALSE(damaged->id);
}

// A shared key counts against a category only if its own row lacks that key. Rows 1 and 3 both
// hold "work": saving id 9 under it is Taken, while saving id 1 is Free in spite of row 3.
TEST_F(Categories, a_name_is_taken_by_another_row_unless_the_saved_category_shares_it) {
    ok(categories::upsert(conn(), category(1, "Work", "w")));
    ok(categories::upsert(conn(), category(2, "", "e")));
    // Two rows that came to share a key (through sync), a decomposed accent,
    // and a name stored as a blob.
    exec("INSERT INTO \"category\" VALUES ('" + id(3).text() + "', 'WORK', 'x', '#000', 5, '')");
    exec("INSERT INTO \"category\" VALUES ('" + id(5).text() + "', 'Cafe\xcc\x81', 'c', '#000', 6, '')");
    exec("INSERT INTO \"category\" VALUES ('" + id(4).text() + "', x'486f6d65', 'h', '#000', 7, '')");
    std::string lower_id = id(1).text();
    // std::tolower is defined only for EOF and values that fit an unsigned char, hence the cast
    // before the call.
    for (auto& ch : lower_id) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    struct Case {
        const char* name;
        std::string own;
        categories::NameUse expected;
    };
    using enum categories::NameUse;
    const Case cases[] = {
        {" work\t", id(9).text(), Taken},  // surrounding white space and case are ignored
        {"Work", id(1).text(), Free},     // its own row shares the name with row 3
        {"work", lower_id, Free},         // ids compare without case
        {"Wörk", id(9).text(), Free},     // accents count
        {"Caf\xc3\xa9", id(9).text(), Taken},  // composition does not
        {"  ", id(9).text(), Free},       // an empty key, though row 2's name is empty
        {"Home", id(9).text(), Free},     // a name that is not text holds nothing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ok(categories::name_use(conn(), c.name, c.own)), c.expected) << c.name << " for " << c.own;
    }
}

// A marker is the mark, the holder's id, the mark again and then the word. The mark is U+FFFD,
// three bytes in UTF-8, so with "w" the text is 3 + 36 + 3 + 1 = 43 bytes.
TEST(ParkedShortcut, a_written_marker_is_the_stored_bytes_and_reads_back) {
    const std::string holder = "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20";
    EXPECT_EQ(categories::parked_marker(holder, "w"), "\xEF\xBF\xBD" + holder + "\xEF\xBF\xBD" + "w");
    struct Case {
        const char* word;
        std::optional<std::string> read_word;  // what the parse gives back
    };
    // The last word is the mark itself. It must come back whole and not be taken for a part of the
    // frame.
    const Case cases[] = {
        {"work", "work"},
        {"", std::nullopt},  // a marker with nothing set aside
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const auto parsed = categories::parse_parked_shortcut(categories::parked_marker(holder, c.word));
        ASSERT_TRUE(parsed) << c.word;
        EXPECT_EQ(parsed->id, holder);
        EXPECT_EQ(parsed->word, c.read_word) << c.word;
    }
    // Parked twice: the innermost word is the one set aside.
    EXPECT_EQ(categories::unparked_shortcut(
                  categories::parked_marker(holder, categories::parked_marker(holder, "home"))),
              "home");
}

// Length tells the forms apart: mark and id alone are 3 + 36 = 39 bytes, and a closing mark makes
// 42. Both read back without a word, so old_form is the only field that separates them.
TEST(ParkedShortcut, the_older_form_is_told_from_an_empty_set_aside_word) {
    const std::string mark = "\xEF\xBF\xBD";
    const std::string lower = "0f8c2a54-3b7e-4d21-9a6c-1e5b7d3f9a20";
    const std::string upper = "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20";
    struct Case {
        std::string text;
        bool parked;
        bool old_form;
    };
    const Case cases[] = {
        {mark + lower, true, true},           // 39 bytes: the older form
        {mark + lower + "a", false, false},   // 40
        {mark + lower + "ab", false, false},  // 41
        {mark + lower + mark, true, false},   // 42: nothing set aside, current form
    };
    for (const auto& c : cases) {
        const auto parsed = categories::parse_parked_shortcut(c.text);
        ASSERT_EQ(parsed.has_value(), c.parked) << c.text.size();
        if (!parsed) continue;
        // The id comes back in upper case although the text holds it in lower case.
        EXPECT_EQ(parsed->id, upper) << c.text.size();
        EXPECT_EQ(parsed->old_form, c.old_form) << c.text.size();
        EXPECT_FALSE(parsed->word) << c.text.size();
    }
}

TEST(ParkedShortcut, texts_that_are_no_marker_are_not_read_as_one) {
    const std::string mark = "\xEF\xBF\xBD";
    const std::string holder = "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20";
    const std::string not_markers[] = {
        "w",
        mark,
        mark + holder.substr(0, 35),                  // an id cut short
        mark + "not-an-id-but-thirty-six-characters!",  // 36 characters that are no id
        mark + holder + "w",                           // no second mark before the word
    };
    for (const auto& text : not_markers) {
        EXPECT_FALSE(categories::parse_parked_shortcut(text)) << text;
        // A text that is no marker is handed back unchanged, so an ordinary shortcut such as "w"
        // can be passed in without a check first.
        EXPECT_EQ(categories::unparked_shortcut(text), text);
    }
}

}  // namespace
}  // namespace quorvane_storage::testing
