#include "quorvane_storage/own_copies.hpp"

#include "notebook_fixture.hpp"
#include "quorvane_storage/trash.hpp"

namespace quorvane_storage::testing {
namespace {

using Ids = std::vector<std::string>;

class OwnCopies : public Notebook {
protected:
    Ids listed() { return ok(own_copies::live_copy_ids(conn())); }
    std::int64_t rows() { return integer("SELECT COUNT(*) FROM \"own_conflict_copy\""); }
};

TEST_F(OwnCopies, a_copy_counts_while_its_original_is_live) {
    EXPECT_EQ(listed(), Ids{}) << "no table yet";
    for (int n : {1, 2, 8, 9}) ok(repository::upsert(conn(), note(n, "note " + std::to_string(n))));
    ok(own_copies::record(conn(), id(2).text(), id(9).text()));
    ok(own_copies::record(conn(), id(1).text(), id(8).text()));
    ok(own_copies::record(conn(), id(1).text(), id(9).text()));  // already there: kept as it was
    EXPECT_EQ(listed(), (Ids{id(1).text(), id(2).text()}));

    // The copy kept in place of the original is a note of its own; the
    // original back from the trash makes it a copy again.
    EXPECT_TRUE(ok(trash::trash(conn(), id(8), epoch_ms(at_ms(0)), epoch_ms(at_ms(0)))));
    EXPECT_EQ(listed(), Ids{id(2).text()});
    EXPECT_TRUE(ok(trash::restore(conn(), id(8), at_ms(0))));
    EXPECT_EQ(listed(), (Ids{id(1).text(), id(2).text()}));
}

TEST_F(OwnCopies, a_copy_gone_from_the_notebook_and_the_trash_is_dropped_by_the_next_record) {
    for (int n : {1, 2, 3, 9}) ok(repository::upsert(conn(), note(n, "note " + std::to_string(n))));
    ok(own_copies::record(conn(), id(1).text(), id(9).text()));
    ok(own_copies::record(conn(), id(2).text(), id(9).text()));
    EXPECT_TRUE(ok(trash::trash(conn(), id(1), epoch_ms(at_ms(0)), epoch_ms(at_ms(0)))));  // may come back: stays
    EXPECT_TRUE(ok(repository::remove(conn(), id(2))));
    ok(own_copies::record(conn(), id(3).text(), id(9).text()));
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"own_conflict_copy\" WHERE \"copyID\" = '" + id(2).text() + "'"), 0);
}

}  // namespace
}  // namespace quorvane_storage::testing
