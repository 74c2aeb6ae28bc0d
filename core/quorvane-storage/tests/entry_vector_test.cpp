/*
 * Checks that entry_vector::write_if_text stores a vector and its model version only while the
 * live row still holds the text that was embedded, and that its result says whether it did. Each
 * case puts the row into the state it has at the time of the write, then reads it back through
 * repository::fetch and raw SQL. A second test runs the write inside a transaction that the caller
 * opened.
 */
#include "quorvane_storage/entry_vector.hpp"

#include "notebook_fixture.hpp"
#include "quorvane_storage/trash.hpp"

namespace quorvane_storage::testing {
namespace {

class EntryVector : public Notebook {};

TEST_F(EntryVector, writes_only_a_row_whose_text_is_the_embedded_text) {
    struct Case {
        const char* what;
        const char* stored;  // nullptr: no live row
        bool trashed;
        bool written;
    };
    const Case cases[] = {
        {"same text", "buy milk", false, true},
        {"edited meanwhile", "buy oat milk", false, false},
        {"moved to the trash meanwhile", nullptr, true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        auto entry = note(n, "buy milk");
        ok(repository::upsert(conn(), entry));
        if (c.trashed) {
            // The entry goes to deleted_entry and its live row is removed, so the write must
            // neither recreate the row nor touch the trashed copy.
            ok(trash::put(conn(), trash::DeletedEntry{entry, 5}, 5));
            exec("DELETE FROM \"entry\" WHERE \"id\" = '" + id(n).text() + "'");
        }
        if (c.stored) {
            entry.text = c.stored;
            // The pin changes along with the text, so a write that put back the whole entry as it
            // was embedded would lose it.
            entry.isPinned = true;
            ok(repository::upsert(conn(), entry));
        }
        const bool written =
            ok(entry_vector::write_if_text(conn(), id(n), "buy milk", {0.6f, 0.8f}, "v-1"));
        EXPECT_EQ(written, c.written) << c.what;
        auto stored = ok(repository::fetch(conn(), id(n)));
        if (!c.stored) {
            EXPECT_FALSE(stored) << c.what;
            EXPECT_EQ(integer("SELECT COUNT(*) FROM \"deleted_entry\" WHERE \"id\" = '" +
                              id(n).text() + "'"),
                      1)
                << c.what;
            continue;
        }
        ASSERT_TRUE(stored) << c.what;
        EXPECT_EQ(stored->text, c.stored) << c.what;
        EXPECT_TRUE(stored->isPinned) << c.what;
        EXPECT_EQ(stored->embedding,
                  c.written ? std::vector<float>({0.6f, 0.8f}) : std::vector<float>{})
            << c.what;
        EXPECT_EQ(stored->embeddingModelVersion, c.written ? "v-1" : "") << c.what;
        EXPECT_EQ(
            integer("SELECT \"embeddingDim\" FROM \"entry\" WHERE \"id\" = '" + id(n).text() + "'"),
            c.written ? 2 : 0)
            << c.what;
    }
}

TEST_F(EntryVector, joins_a_transaction_already_open) {
    ok(repository::upsert(conn(), note(1, "a")));
    // A write that began its own transaction would fail here, since SQLite does not nest BEGIN,
    // and one that committed would leave its vector behind after the ROLLBACK.
    exec("BEGIN IMMEDIATE");
    EXPECT_TRUE(ok(entry_vector::write_if_text(conn(), id(1), "a", {1.0f}, "v")));
    exec("ROLLBACK");
    EXPECT_TRUE(ok(repository::fetch(conn(), id(1)))->embedding.empty());
}

}  // namespace
}  // namespace quorvane_storage::testing
