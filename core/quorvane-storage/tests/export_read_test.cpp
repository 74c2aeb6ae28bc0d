/*
 * Checks that export_read::read hands decoded categories and entries to two callbacks in a fixed
 * order, and returns the rows it could not decode as pairs of table and rowid. The fixture's
 * read() gathers what the callbacks receive, so each test compares both the rows delivered and the
 * rows skipped. A row that does not decode leaves the read successful, while a missing table fails
 * it.
 */
#include "quorvane_storage/export_read.hpp"

#include "notebook_fixture.hpp"

namespace quorvane_storage::testing {
namespace {

using export_read::Skipped;
using export_read::Table;

class ExportRead : public Notebook {
protected:
    // Both lists are emptied by each read() and filled in callback order, so comparing them checks
    // the order as well as the content.
    std::vector<std::string> category_names;
    std::vector<std::string> entry_texts;

    StorageResult<std::vector<Skipped>> read() {
        category_names.clear();
        entry_texts.clear();
        return export_read::read(conn(), {[&](categories::Category c) { category_names.push_back(c.name); },
                                          [&](repository::Entry e) { entry_texts.push_back(e.text); }});
    }
    std::int64_t rowid_of(const std::string& table, int n) {
        return integer("SELECT \"rowid\" FROM \"" + table + "\" WHERE \"id\" = '" + id(n).text() + "'");
    }
};

TEST_F(ExportRead, categories_come_in_display_order_and_entries_in_id_order) {
    // Written out of order: equal places fall back to the folded name.
    exec("INSERT INTO \"category\" VALUES ('" + id(1).text() + "', 'banana', 'b', '#000', 1, '')");
    // Places 1 and 1 tie with banana. Folded, the name begins with a plain a and sorts before
    // banana; compared by raw bytes, \xc3 would put it after.
    exec("INSERT INTO \"category\" VALUES ('" + id(2).text() + "', '\xc3\x81rbol', 'a', '#000', 1, '')");
    exec("INSERT INTO \"category\" VALUES ('" + id(3).text() + "', 'zebra', 'z', '#000', 0, '')");
    for (int n : {3, 1, 2}) ok(repository::upsert(conn(), note(n, "note " + std::to_string(n))));

    EXPECT_TRUE(ok(read()).empty());
    EXPECT_EQ(category_names, (std::vector<std::string>{"zebra", "\xc3\x81rbol", "banana"}));
    EXPECT_EQ(entry_texts, (std::vector<std::string>{"note 1", "note 2", "note 3"}));
}

TEST_F(ExportRead, rows_that_do_not_decode_are_passed_over_and_named) {
    ok(categories::upsert(conn(), categories::Category{id(1), "Fine", "f", "#000", ""}));
    // The name is a blob here, which does not decode as text.
    exec("INSERT INTO \"category\" VALUES ('" + id(2).text() + "', x'2a', 'n', '#000', 0, '')");
    for (int n : {1, 2, 3}) ok(repository::upsert(conn(), note(n, "note " + std::to_string(n))));
    exec("UPDATE \"entry\" SET \"createdAt\" = 'yesterday' WHERE \"id\" = '" + id(2).text() + "'");
    exec("UPDATE \"entry\" SET \"id\" = 'not an id' WHERE \"id\" = '" + id(3).text() + "'");
    // Looked up by the broken id, because rowid_of searches for id(3), which no row holds any
    // more. The rowid still names a row whose id is unreadable.
    const std::int64_t bad_id_rowid = integer("SELECT \"rowid\" FROM \"entry\" WHERE \"id\" = 'not an id'");

    const auto skipped = ok(read());
    EXPECT_EQ(skipped, (std::vector<Skipped>{{Table::Category, rowid_of("category", 2)},
                                             {Table::Entry, rowid_of("entry", 2)},
                                             {Table::Entry, bad_id_rowid}}));
    EXPECT_EQ(category_names, std::vector<std::string>{"Fine"});
    EXPECT_EQ(entry_texts, std::vector<std::string>{"note 1"});
}

TEST_F(ExportRead, a_table_that_cannot_be_read_fails_the_read) {
    exec("DROP TABLE \"category\"");
    auto failed = read();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<SqliteFailure>()) << failed.error().to_string();
}

}  // namespace
}  // namespace quorvane_storage::testing
