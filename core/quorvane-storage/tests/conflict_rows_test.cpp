// The copies of several notes read together: only rows of reason "text"
// whose original is one of those asked, stored as text, each once, by copy id
// as SQLite orders the column, without their texts.
#include "quorvane_storage/sync/conflict_rows.hpp"

#include <string>
#include <vector>

#include "notebook_fixture.hpp"
#include "quorvane_storage/sync/tables.hpp"

namespace quorvane_storage::testing {
namespace {

namespace rows = sync_conflict_rows;

class ConflictRowsNamed : public Notebook {
protected:
    void SetUp() override {
        Notebook::SetUp();
        ok(sync_tables::create_core(conn()));
    }
    void copy_of(const std::string& copy, const std::string& original, const std::string& text) {
        ok(rows::insert_text(conn(), copy, original, Bytes(24, 7), text));
    }
    // Each row read as "copy<original", its text column as "-" when NULL.
    std::vector<std::string> named(const std::vector<std::string>& originals) {
        std::vector<std::string> out;
        for (const auto& row : ok(rows::text_copies_naming(conn(), originals))) {
            const auto* copy = std::get_if<std::string>(&row.copy);
            const auto* original = std::get_if<std::string>(&row.original);
            const auto* created = std::get_if<Bytes>(&row.created);
            EXPECT_TRUE(copy && original && created && created->size() == 24);
            out.push_back((copy ? *copy : "?") + "<" + (original ? *original : "?") +
                          (std::holds_alternative<std::monostate>(row.last) ? "" : " with its text"));
        }
        return out;
    }
};

TEST_F(ConflictRowsNamed, the_copies_of_the_notes_asked_by_copy_id) {
    copy_of("c5", "B", "five");
    copy_of("c1", "A", "one");
    copy_of("c9", "C", "nine");
    copy_of("c3", "A", "three");
    copy_of("c2", "B", "two");
    exec("INSERT INTO sync_conflict (copyID, originalID, createdHLC, reason) VALUES ('c0', 'A', zeroblob(24), "
         "'shortcut'), ('c4', CAST('B' AS BLOB), zeroblob(24), 'text')");

    struct Case {
        std::vector<std::string> asked;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {{}, {}},
        {{"D"}, {}},
        {{"A"}, {"c1<A", "c3<A"}},
        {{"B", "A"}, {"c1<A", "c2<B", "c3<A", "c5<B"}},
        {{"A", "B", "A", "C"}, {"c1<A", "c2<B", "c3<A", "c5<B", "c9<C"}},
    };
    for (const auto& c : cases) {
        std::string asked;
        for (const auto& a : c.asked) asked += a + ",";
        SCOPED_TRACE(asked);
        EXPECT_EQ(named(c.asked), c.rows);
    }
}

}  // namespace
}  // namespace quorvane_storage::testing
