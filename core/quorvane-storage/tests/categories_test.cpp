#include <limits>

#include "notebook_fixture.hpp"

namespace quorvane_storage::testing {
namespace {

using categories::Category;

Category category(int n, std::string name, std::string shortcut) {
    return Category{id(n), std::move(name), std::move(shortcut), "#FF8800", ""};
}

class Categories : public Notebook {
protected:
    std::int64_t order_of(int n) {
        return integer("SELECT \"sortOrder\" FROM \"category\" WHERE \"id\" = '" + id(n).text() + "'");
    }
    std::vector<std::string> names_in_display_order() {
        std::vector<std::string> names;
        for (const auto& c : ok(categories::all(conn()))) names.push_back(c.name);
        return names;
    }
};

TEST_F(Categories, an_empty_table_gives_empty_lists_and_the_first_order_zero) {
    EXPECT_TRUE(ok(categories::all(conn())).empty());
    EXPECT_TRUE(ok(categories::all_with_order(conn())).empty());
    EXPECT_FALSE(ok(categories::first_damaged(conn())));
    ok(categories::upsert(conn(), category(1, "Work", "w")));
    EXPECT_EQ(order_of(1), 0);
}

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
        exec("DELETE FROM \"category\"");
        int n = 1;
        for (const auto order : c.stored) {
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
    ok(categories::upsert(conn(), renamed));
    const auto listed = ok(categories::all_with_order(conn()));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], (categories::Ordered{renamed, 7}));
}

TEST_F(Categories, reorder_writes_list_positions_and_nothing_else) {
    for (int n : {1, 2, 3}) ok(categories::upsert_with_order(conn(), category(n, "c", "s" + std::to_string(n)), 10 + n));
    ok(categories::reorder(conn(), {id(3), id(1), id(77)}));
    EXPECT_EQ(order_of(3), 0);
    EXPECT_EQ(order_of(1), 1);
    EXPECT_EQ(order_of(2), 12);  // not in the list: unchanged
    ok(categories::reorder(conn(), {}));
    EXPECT_EQ(order_of(3), 0);
}

TEST_F(Categories, a_taken_shortcut_fails_and_changes_nothing) {
    ok(categories::upsert(conn(), category(1, "Work", "w")));
    for (const auto& write : {categories::upsert(conn(), category(2, "Other", "w")),
                              categories::upsert_with_order(conn(), category(2, "Other", "w"), 3)}) {
        ASSERT_FALSE(write);
        EXPECT_EQ(write.error().sqlite_code() & 0xff, 19);  // SQLITE_CONSTRAINT
    }
    EXPECT_EQ(ok(categories::all(conn())), std::vector<Category>{category(1, "Work", "w")});
}

TEST_F(Categories, shortcut_holder_is_exact_and_leaves_out_the_given_id) {
    ok(categories::upsert(conn(), category(1, "Work", "Work")));
    EXPECT_EQ(ok(categories::shortcut_holder(conn(), "Work", std::nullopt)), id(1));
    EXPECT_FALSE(ok(categories::shortcut_holder(conn(), "Work", id(1))));
    EXPECT_EQ(ok(categories::shortcut_holder(conn(), "Work", id(2))), id(1));
    EXPECT_FALSE(ok(categories::shortcut_holder(conn(), "work", std::nullopt)));
}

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
    auto listed = categories::all_with_order(conn());
    ASSERT_FALSE(listed);
    EXPECT_TRUE(listed.error().is<InvalidColumnType>());
    auto damaged = ok(categories::first_damaged(conn()));
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->id, id(2));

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
    EXPECT_FALSE(damaged->id);
}

}  // namespace
}  // namespace quorvane_storage::testing
