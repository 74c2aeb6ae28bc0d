// The stores open and end no transaction: every write rides the caller's,
// so a rolled-back savepoint takes all of them back.
#include "quorvane_sync/store/cursor.hpp"
#include "store/held.hpp"
#include "quorvane_sync/store/kept.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

class StoresInCallerTransaction : public NotebookFile {
protected:
    // A text picture of the database, compared before and after the rollback. The table names are
    // sorted in a subquery so that their order is stable.
    std::string tables_and_rows() {
        std::string out;
        for (const char* sql : {
                 "SELECT group_concat(\"name\", ',') FROM (SELECT \"name\" FROM sqlite_master ORDER BY \"name\")",
                 "SELECT quote(\"hlc\") || \"cursor\" || \"generation\" || \"pushedDeleteHead\" FROM \"sync_state\"",
                 "SELECT COUNT(*) FROM \"sync_outbox\"",
                 "SELECT COUNT(*) || group_concat(\"carriedAtMS\") FROM \"sync_record_meta\"",
             }) {
            auto v = value(sql);
            if (v && std::holds_alternative<std::string>(*v)) out += std::get<std::string>(*v);
            if (v && std::holds_alternative<std::int64_t>(*v)) out += std::to_string(std::get<std::int64_t>(*v));
            out += '|';
        }
        return out;
    }
};

TEST_F(StoresInCallerTransaction, a_rolled_back_savepoint_leaves_nothing_of_any_store_write) {
    ok(store::schema::create(conn()));
    ok(store::cursor::install(conn(), uuid_text(7)));
    auto note = record_of(DocType::note(), 1);
    note.slots[1] = slot(at_ms(10), RegisterValue::text("t"));
    ok(store::meta::save(conn(), note));
    const Op op{at_ms(20), device(1), rid(1), DocType::note(), false,
                {RegisterWrite{1, at_ms(10), RegisterValue::text("u")}}};
    ok(store::outbox::enqueue(conn(), op, quorvane_storage::domain::Timestamp{}));
    // Taken once each store has its rows, so the comparison covers changed and removed rows as
    // well as added ones.
    const auto before = tables_and_rows();

    exec("BEGIN IMMEDIATE; SAVEPOINT stores");
    ok(store::cursor::save_clock(conn(), 99));
    ok(store::cursor::set_cursor(conn(), "c"));
    ok(store::cursor::set_snapshot(conn(), 2, 3));
    ok(store::cursor::raise_pushed_delete_head(conn(), 8));
    const Stamp acked[] = {op.stamp()};
    ok(store::outbox::ack(conn(), acked));
    // This call makes its table when first needed, so the rollback has to take back a new table
    // too; the list of names would show it.
    ok(store::held::hold_pushed(conn(), std::vector<Op>{op}, 5));
    ok(store::kept::keep(conn(), note));
    const RecordKey keys[] = {{rid(1), DocType::note()}};
    ok(store::meta::mark_carried(conn(), keys, 4, 5));
    ok(store::schema::upgrade_sync_state(conn()));
    EXPECT_FALSE(conn().is_autocommit());  // nothing committed on the way
    // ROLLBACK TO undoes the writes but leaves the savepoint open, so it is released before the
    // commit. Had a store committed on the way, the savepoint would be gone and this would fail.
    exec("ROLLBACK TO stores; RELEASE stores; COMMIT");
    EXPECT_EQ(tables_and_rows(), before);
}

}  // namespace
}  // namespace quorvane_sync::testing
