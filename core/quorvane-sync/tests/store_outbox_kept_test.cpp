// The figures kept beside the outbox (its count, its category edits) against
// counting every waiting row, after every road that adds or takes rows.
#include <functional>
#include <string>
#include <vector>

#include "quorvane_storage/sync/outbox_rows.hpp"
#include "quorvane_storage/sync/reset_rows.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "store/outbox_heads.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store/pushed.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace outbox = store::outbox;
namespace outbox_rows = quorvane_storage::sync_outbox_rows;

// Each write in this file returns its outcome in this form, with SyncError as the failure.
template <class T>
using KeptResult = quorvane_support::Result<T, SyncError>;

const quorvane_storage::domain::Timestamp kKeptAt{std::chrono::milliseconds{1'783'762'205'000}};

// Builds an op whose stamp and text both come from `ms`. The device is the same for every op here,
// so the tests give each op its own `ms`: two ops made with one `ms` are meant to be the same op
// queued twice. A delete carries no writes.
Op kept_edit_of(int record, std::uint64_t ms, DocType doc = DocType::note(), bool deletes = false) {
    Op op{at_ms(ms), device(1), rid(record), doc, deletes, {}};
    if (!deletes) op.writes = {RegisterWrite{1, std::nullopt, RegisterValue::text("words " + std::to_string(ms))}};
    return op;
}

class SyncOutboxKept : public NotebookFile {
protected:
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
        ok(store::cursor::install(conn(), uuid_text(901)));
    }

    // True only when the figures exist. A failed lookup is recorded as a test failure and also
    // answers false; `held.error()` is evaluated only when the expectation fails, so a good result
    // is never asked for its error.
    bool kept() {
        const auto held = outbox_rows::kept(conn());
        EXPECT_TRUE(held) << held.error().to_string();
        return held && *held;
    }
    // The stamps `each_category_edit_head` hands on, in its order.
    std::vector<Stamp> kept_edits() {
        std::vector<Stamp> out;
        ok(outbox::each_category_edit_head(conn(), [&](const OpHead& op) {
            if (op.doc.is_category() && !op.is_delete) out.push_back(op.stamp());
        }));
        return out;
    }
    // The same found by reading every waiting op's head.
    std::vector<Stamp> counted_edits() {
        std::vector<Stamp> out;
        ok(outbox::each_head(conn(), [&](const OpHead& op) {
            if (op.doc.is_category() && !op.is_delete) out.push_back(op.stamp());
        }));
        return out;
    }
    // Compares the kept figures with a fresh count after one step. The trace puts the step's name
    // into each failure message.
    void expect_kept_as_counted(const std::string& step) {
        SCOPED_TRACE(step);
        // This has to come first: `len` also answers without the figures, by counting rows, and
        // then the comparisons below would prove nothing about them.
        ASSERT_TRUE(kept());
        EXPECT_EQ(static_cast<std::int64_t>(ok(outbox::len(conn()))), integer("SELECT COUNT(*) FROM \"sync_outbox\""));
        EXPECT_EQ(kept_edits(), counted_edits());
    }
    // Runs `work` inside one storage write. A failing result from `work` fails the write and so
    // the test, which is why the step that wants a rollback calls `write` itself.
    template <class Work>
    void in_write(Work work) {
        ok(quorvane_storage::write(conn(), [&](quorvane_storage::Connection& c) -> KeptResult<void> { return work(c); }));
    }
    void enqueue(const Op& op) { ok(outbox::enqueue(conn(), op, kKeptAt)); }
    // Encodes each op before the one call that queues them, so the whole list takes the grouped
    // road and not the single-row one.
    void enqueue_rows(const std::vector<Op>& ops) {
        std::vector<outbox_rows::Queued> rows;
        for (const auto& op : ops) rows.push_back(ok(outbox::queued_row(op, kKeptAt)));
        ok(outbox::enqueue_rows(conn(), rows));
    }
    // The number of rows removed is not looked at, so a step may pass ops that are not waiting.
    void ack(const std::vector<Op>& ops) {
        std::vector<Stamp> stamps;
        for (const auto& op : ops) stamps.push_back(op.stamp());
        ok(outbox::ack(conn(), stamps));
    }
};

// The steps share one outbox and run in order, each starting from the rows the one before it left.
// Moving or dropping a step changes what the later ones see and the totals checked at the end.
TEST_F(SyncOutboxKept, the_kept_figures_answer_as_counting_every_row_after_every_road) {
    const Op category_edit = kept_edit_of(50, 10, DocType::category());
    const Op category_delete = kept_edit_of(51, 11, DocType::category(), true);
    const Op note = kept_edit_of(1, 12);
    std::vector<Op> many;  // more than one group of a grouped insert
    // i = 0, 7, 14, 21, 28 and 35 are category edits, so 6 of the 40 are. Their times start at
    // 100, clear of those of the single ops.
    for (int i = 0; i < 40; ++i) many.push_back(kept_edit_of(100 + i, 100 + i, i % 7 == 0 ? DocType::category() : DocType::note()));
    many.push_back(note);  // waits already

    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"queued one by one", [&] { in_write([&](auto&) { enqueue(category_edit); enqueue(category_delete); enqueue(note); return KeptResult<void>{}; }); }},
        {"queued again", [&] { in_write([&](auto&) { enqueue(category_edit); return KeptResult<void>{}; }); }},
        {"queued many at once", [&] { in_write([&](auto&) { enqueue_rows(many); return KeptResult<void>{}; }); }},
        {"acknowledged, with one not waiting", [&] {
             // many[7] is a category edit and many[8] a note, so both the count and the category
             // edits have rows to lose; the op at 999 was never queued and must lower neither.
             in_write([&](auto&) { ack({category_edit, many[7], many[8], kept_edit_of(999, 999)}); return KeptResult<void>{}; });
         }},
        {"lost pushes queued again first", [&] {
             in_write([&](auto& c) -> KeptResult<void> {
                 const std::vector<Op> pushed = {many[14], many[15], note};
                 // The ops are kept as pushed before they are acknowledged, so `send_again` has
                 // something to put back once their rows are gone. many[14] is a category edit,
                 // which must come back into its own figure too.
                 QV_TRY_VOID(store::pushed::keep(c, pushed, 3));
                 ack(pushed);
                 QV_TRY(store::pushed::send_again(c, kKeptAt));
                 return {};
             });
         }},
        {"outside a transaction", [&] {
             // No write is open here, so the figures have to follow the rows on a bare connection
             // as well.
             enqueue(kept_edit_of(60, 60, DocType::category()));
             ack({many[0]});
         }},
        {"a write rolled back", [&] {
             // Adds one category edit and takes another, then fails on purpose. Rows and figures
             // must go back together; if only one of them did, the comparison after this step
             // would differ.
             auto failed = quorvane_storage::write(conn(), [&](quorvane_storage::Connection&) -> KeptResult<void> {
                 enqueue(kept_edit_of(61, 61, DocType::category()));
                 ack({many[21]});
                 return quorvane_support::fail(SyncError::corrupt("stopped"));
             });
             EXPECT_FALSE(failed);
         }},
        {"every op acknowledged", [&] {
             std::vector<Op> all;
             // The largest limit takes every waiting row. The op is moved out because the list is
             // not used again.
             for (auto& waiting : ok(outbox::pending(conn(), UINT64_MAX))) all.push_back(std::move(waiting.op));
             in_write([&](auto&) { ack(all); return KeptResult<void>{}; });
             EXPECT_EQ(ok(outbox::len(conn())), 0u);
             // Refills the emptied outbox with the 41 ops of `many`, so the figures are also
             // checked growing again from zero.
             in_write([&](auto&) { enqueue_rows(many); return KeptResult<void>{}; });
         }},
        {"the sync tables dropped and made again", [&] {
             in_write([&](auto& c) -> KeptResult<void> {
                 QV_TRY_VOID(quorvane_storage::sync_reset_rows::drop_sync_tables(c));
                 QV_TRY_VOID(store::schema::create(c));
                 return {};
             });
             EXPECT_EQ(ok(outbox::len(conn())), 0u);
             in_write([&](auto&) { enqueue(category_edit); enqueue(note); return KeptResult<void>{}; });
         }},
        {"an outbox made before the figures were kept", [&] {
             // Two ops wait from the step before. `many` adds 40, as its note is one of them,
             // giving 42 rows. Dropping both figure tables then leaves rows without figures, which
             // the upgrade has to work out from the rows.
             in_write([&](auto&) { enqueue_rows(many); return KeptResult<void>{}; });
             exec("DROP TABLE \"sync_outbox_count\"; DROP TABLE \"sync_outbox_category\"");
             ok(store::schema::upgrade_sync_outbox(conn()));
         }},
    };
    for (const auto& [step, run] : steps) {
        run();
        expect_kept_as_counted(step);
    }
    // 41 ops in `many` plus the category edit at time 10 make 42; the note is in both lists and
    // counts once. The category edits are the 6 from `many` and that one, so 7.
    EXPECT_EQ(ok(outbox::len(conn())), many.size() + 1);
    EXPECT_EQ(kept_edits().size(), 7u);
}

// A head that does not read leaves the older outbox without its figures:
// counted row by row, and the reads of every head still fail on it.
TEST_F(SyncOutboxKept, an_older_outbox_with_a_damaged_head_is_left_counted) {
    in_write([&](auto&) { enqueue(kept_edit_of(50, 10, DocType::category())); enqueue(kept_edit_of(1, 11)); return KeptResult<void>{}; });
    exec("DROP TABLE \"sync_outbox_count\"; DROP TABLE \"sync_outbox_category\"");
    // Damages the row queued last, which is the note. The category edit before it still reads.
    exec("UPDATE \"sync_outbox\" SET \"body\" = x'01' WHERE \"seq\" = (SELECT max(\"seq\") FROM \"sync_outbox\")");
    ok(store::schema::upgrade_sync_outbox(conn()));
    // The upgrade succeeds even so, and only leaves the figures out. `len` falls back to counting
    // rows and needs no body, so it still finds 2. The category walk then has to read every head
    // and fails on the note's, although that is no category edit.
    EXPECT_FALSE(kept());
    EXPECT_EQ(ok(outbox::len(conn())), 2u);
    EXPECT_TRUE(failure(outbox::each_category_edit_head(conn(), [](const OpHead&) {})).is<SyncError::Codec>());
}

}  // namespace
}  // namespace quorvane_sync::testing
