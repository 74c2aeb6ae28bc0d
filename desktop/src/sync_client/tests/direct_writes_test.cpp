// Healing the writes made while no sync engine ran: what is owed, what the
// heal records and stamps, the deletions it sends, and a heal that fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>

#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/trash.hpp>
#include <quorvane_sync/sync.hpp>

#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync/direct_writes_owed.hpp"
#include "sync_client/hub/direct_writes.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::sync_client {
namespace {

namespace repository = quorvane_storage::repository;
namespace categories = quorvane_storage::categories;
namespace trash = quorvane_storage::trash;
namespace outbox = quorvane_sync::store::outbox;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;

// The two times lie about 1,414 days apart, so the time on a sent op shows whether it came from
// the marker, from a row or from the host clock.
constexpr std::int64_t kMarkerMs = 1'577'836'800'000;  // 2020-01-01
constexpr std::int64_t kNowMs = 1'700'000'000'000;

Timestamp at_ms(std::int64_t ms) { return Timestamp(std::chrono::milliseconds(ms)); }
Uuid id(const char* text) { return *Uuid::parse(text); }

// The tests share one sequence: install(), perhaps synced() writes, drop_engine(), direct()
// writes, resume(), then heal. The direct writes have to fall between drop_engine() and resume(),
// since they stand for what was done while no engine ran.
class DirectWritesTest : public ::testing::Test {
protected:
    quorvane::testing::TempFolder dir;
    std::filesystem::path path = dir.path() / "quorvane.db";
    std::unique_ptr<state::NotebookState> notebook;
    int clock_reads = 0;
    // Always gives kNowMs and counts its calls, so a test can check both the upper limit on times
    // and whether the clock was read at all.
    direct_writes::HostClock clock = [this]() -> dto::Converted<Timestamp> {
        ++clock_reads;
        return at_ms(kNowMs);
    };

    void SetUp() override {
        auto opened = state::NotebookState::open(path);
        ASSERT_TRUE(opened);
        notebook = std::move(*opened);
    }
    std::filesystem::path marker() const { return sync::direct_writes::marker_beside(path); }
    void install() {
        state::IdentityInstaller installer("6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA");
        auto installed = notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& writer) {
            return notebook->install_on_slot(slot, writer, installer);
        });
        ASSERT_TRUE(installed) << installed.error().display();
    }
    // The engine is gone as if the store could not be resumed at open; the
    // marker is left dated `kMarkerMs`.
    void drop_engine() {
        // Only the running engine goes. Its tables stay in the store, which is what lets resume()
        // build it again.
        notebook->with_engine_slot([](sync::EngineSlot& slot, state::Connection&) { slot.reset(); });
        ASSERT_TRUE(sync::direct_writes::stamp(path));
        const auto secs = kMarkerMs / 1000;
        // Sets both the access and the modification time. kMarkerMs is a whole number of seconds
        // (1'577'836'800), so dividing by 1000 loses nothing and the heal can be compared to the
        // exact millisecond.
        const struct timespec times[2] = {{secs, 0}, {secs, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, marker().c_str(), times, 0), 0);
    }
    void resume() {
        notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& conn) {
            auto resumed = state::resume_engine(conn, notebook->session());
            // A resume can succeed and still hold no engine, so both are checked before the engine
            // is moved into the slot.
            ASSERT_TRUE(resumed && resumed->engine);
            slot = std::move(resumed->engine);
        });
    }
    template <class Work>
    void direct(Work&& work) {
        // Runs on the plain connection, past the engine, so no op is recorded. Only the outer
        // result is checked: a call that succeeds but finds no row passes here, which is why the
        // table test below looks inside the results itself.
        notebook->with_conn([&](state::Connection& conn) { ASSERT_TRUE(work(conn)); });
    }
    // Through the engine, as the notebook's writes go while it runs.
    template <class Body>
    void synced(Body&& body) {
        notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& conn) {
            // The transaction is opened and committed here, around mutate_in. IMMEDIATE takes
            // SQLite's write lock at the start, not at the first write.
            ASSERT_TRUE(conn.execute_batch("BEGIN IMMEDIATE"));
            // One day before the marker, so whatever the engine records here is older than any
            // write made later without it.
            auto done = slot->mutate_in(conn, at_ms(kMarkerMs - 86'400'000), body);
            ASSERT_TRUE(done) << done.error().message();
            ASSERT_TRUE(conn.execute_batch("COMMIT"));
        });
    }
    // Gives the pending ops in the order the outbox returns them, at most 1000. A failed read
    // marks the test as failed and gives an empty list.
    std::vector<quorvane_sync::Op> ops() {
        return notebook->with_conn([](state::Connection& conn) {
            std::vector<quorvane_sync::Op> out;
            auto pending = outbox::pending(conn, 1000);
            EXPECT_TRUE(pending);
            if (pending)
                for (auto& row : *pending) out.push_back(row.op);
            return out;
        });
    }
    // Gives the ops that follow the first n, which are those a heal has added. The min keeps the
    // start inside the list: with 2 ops and n at 3 the result is empty.
    std::vector<quorvane_sync::Op> ops_after(std::size_t n) {
        auto all = ops();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(n, all.size())), all.end()};
    }
};

TEST_F(DirectWritesTest, nothing_owed_reads_no_clock) {
    ASSERT_FALSE(notebook->direct_writes_owed());
    EXPECT_TRUE(direct_writes::heal(*notebook, clock));
    EXPECT_EQ(clock_reads, 0);
}

TEST_F(DirectWritesTest, without_an_engine_the_marker_goes_only_when_there_is_no_sync_store) {
    // No sync tables at all: nothing to heal into.
    ASSERT_TRUE(sync::direct_writes::stamp(path));
    // Reports success and removes the marker, because with no sync tables there is nothing that
    // could be owed to peers.
    EXPECT_TRUE(direct_writes::heal(*notebook, clock));
    EXPECT_FALSE(std::filesystem::exists(marker()));
    EXPECT_FALSE(notebook->direct_writes_owed());

    // A sync store whose engine is not running: the debt waits for it.
    install();
    drop_engine();
    // Reports success as well, but does nothing: the marker must survive, or the writes made so
    // far would never be healed once the engine is back.
    EXPECT_TRUE(direct_writes::heal(*notebook, clock));
    EXPECT_TRUE(std::filesystem::exists(marker()));
}

TEST_F(DirectWritesTest, heal_stamps_categories_at_the_marker_and_entries_at_their_time_once) {
    install();
    drop_engine();
    // The category is given no time of its own, so its op is expected at the marker's time.
    const categories::Category work{id("11111111-1111-4111-8111-111111111111"), "Work", "w", "#112233", ""};
    auto older = repository::Entry::make(id("22222222-2222-4222-8222-222222222222"), "older", at_ms(kMarkerMs));
    older.updatedAt = at_ms(kMarkerMs + 1'000);
    auto newer = repository::Entry::make(id("33333333-3333-4333-8333-333333333333"), "newer", at_ms(kMarkerMs));
    newer.updatedAt = at_ms(kMarkerMs + 5'000);
    auto ahead = repository::Entry::make(id("44444444-4444-4444-8444-444444444444"), "ahead", at_ms(kMarkerMs));
    // A day past the host clock, as a row could be after the clock was set back. Its op must be
    // held to kNowMs, not sent with a time in the future.
    ahead.updatedAt = at_ms(kNowMs + 86'400'000);
    direct([&](state::Connection& conn) { return categories::upsert(conn, work); });
    // Written out of time order: the heal sorts them.
    for (const auto* entry : {&ahead, &newer, &older}) direct([&](state::Connection& conn) { return repository::upsert(conn, *entry); });
    resume();

    ASSERT_TRUE(direct_writes::heal(*notebook, clock));
    EXPECT_FALSE(std::filesystem::exists(marker()));
    const auto sent = ops();
    ASSERT_EQ(sent.size(), 4u);
    // The order here is by time, the reverse of how the entries were written: the category at the
    // marker, older 1 second after it, newer 5 seconds after it, and ahead last at the host time.
    const std::vector<std::pair<std::string, std::int64_t>> expected{
        {quorvane_sync::RecordId(work.id).text(), kMarkerMs},
        {quorvane_sync::RecordId(older.id).text(), kMarkerMs + 1'000},
        {quorvane_sync::RecordId(newer.id).text(), kMarkerMs + 5'000},
        {quorvane_sync::RecordId(ahead.id).text(), kNowMs},  // never after the host time
    };
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].record.text(), expected[i].first) << i;
        // physical_of gives the milliseconds without the counter bits, so the comparison does not
        // depend on how many ops share a time.
        EXPECT_EQ(static_cast<std::int64_t>(quorvane_sync::physical_of(sent[i].hlc)), expected[i].second) << i;
    }

    // Owed again with nothing changed: nothing new is recorded.
    ASSERT_TRUE(sync::direct_writes::stamp(path));
    ASSERT_TRUE(direct_writes::heal(*notebook, clock));
    // The rows now match what sync holds, so a new marker alone adds nothing to the 4 ops, and it
    // is removed again.
    EXPECT_EQ(ops().size(), 4u);
    EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(DirectWritesTest, deletions_made_without_an_engine_are_sent) {
    install();
    const categories::Category gone_category{id("55555555-5555-4555-8555-555555555555"), "Old", "o", "", ""};
    const auto trashed = repository::Entry::make(id("66666666-6666-4666-8666-666666666666"), "to the trash",
                                                 at_ms(kMarkerMs - 86'400'000));
    const auto purged = repository::Entry::make(id("77777777-7777-4777-8777-777777777777"), "deleted now",
                                                at_ms(kMarkerMs - 86'400'000));
    // All three are saved through the engine first. A deletion is only worth sending for a record
    // that sync already knows.
    synced([&](quorvane_sync::engine::Mutation& m) -> quorvane_sync::SyncResult<void> {
        for (const auto* entry : {&trashed, &purged})
            if (auto saved = m.save_entry(*entry); !saved) return quorvane_support::fail(saved.error());
        if (auto saved = m.save_category(gone_category, 0); !saved) return quorvane_support::fail(saved.error());
        return {};
    });
    // Saving the three records has queued ops of its own. Counting them here lets ops_after()
    // leave them out.
    const std::size_t before = ops().size();

    drop_engine();
    // One minute before the host time. The deletion of the trashed note must carry this time, not
    // the time of the heal.
    constexpr std::int64_t kTrashedMs = kNowMs - 60'000;  // within the trash's 30 days
    direct([&](state::Connection& conn) { return trash::trash(conn, trashed.id, kTrashedMs, kTrashedMs); });
    direct([&](state::Connection& conn) { return trash::trash(conn, purged.id, kTrashedMs, kTrashedMs); });
    // The purged note goes to the trash and is then forgotten, so it has no row left in either
    // place. All that still tells of it is sync's own record.
    direct([&](state::Connection& conn) { return trash::forget(conn, purged.id); });
    direct([&](state::Connection& conn) { return categories::remove(conn, gone_category.id); });
    resume();

    auto healed = direct_writes::heal(*notebook, clock);
    ASSERT_TRUE(healed) << healed.error().display();
    const auto sent = ops_after(before);
    // Three records give four ops: one deletion for the trashed note, a deletion and then a forget
    // for the purged one, and a deletion for the category.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].record.text(), quorvane_sync::RecordId(trashed.id).text());
    EXPECT_TRUE(sent[0].is_delete);
    EXPECT_EQ(static_cast<std::int64_t>(quorvane_sync::physical_of(sent[0].hlc)), kTrashedMs);
    EXPECT_EQ(sent[1].record.text(), quorvane_sync::RecordId(purged.id).text());
    EXPECT_TRUE(sent[1].is_delete);
    EXPECT_EQ(sent[2].record.text(), quorvane_sync::RecordId(purged.id).text());
    // The forget is an op of its own with a single write. It follows the deletion, so the note is
    // deleted on a device before it is forgotten there.
    ASSERT_EQ(sent[2].writes.size(), 1u);
    EXPECT_EQ(sent[2].writes[0].tag, quorvane_sync::kForgetTag) << "gone from the trash too: forgotten everywhere";
    EXPECT_EQ(sent[3].record.text(), quorvane_sync::RecordId(gone_category.id).text());
    EXPECT_TRUE(sent[3].is_delete);

    // The trashed note stays in the trash; the purged one does not come back.
    notebook->with_conn([&](state::Connection& conn) {
        auto held = trash::fetch(conn, trashed.id);
        // The outer result says the query ran and the inner one says a row was found, so both are
        // needed. For the purged note below the query must succeed and find nothing.
        ASSERT_TRUE(held && *held);
        auto back = trash::fetch(conn, purged.id);
        ASSERT_TRUE(back);
        EXPECT_FALSE(*back);
    });
    // A second heal sends none of them again.
    ASSERT_TRUE(sync::direct_writes::stamp(path));
    ASSERT_TRUE(direct_writes::heal(*notebook, clock));
    EXPECT_EQ(ops_after(before).size(), 4u);
}

// A note in the trash whose row holds other values than sync last sent: it
// went there through the engine and came back, or it was live in sync; then,
// with no engine running, it was edited (or not) and trashed. An edited one
// is saved from its trash row before it is deleted again, so the other
// devices' trash takes the later text; an unchanged one sends what it sent
// before: nothing after a tombstone, the deletion otherwise.
TEST_F(DirectWritesTest, notes_edited_before_going_to_the_trash_again_are_saved_before_their_deletion) {
    // One row of the table: whether sync already holds a deletion of the note, whether its text
    // changes while no engine runs, and the ops the heal should then send. The four rows cover
    // every mix of the two flags.
    struct Case {
        const char* id;
        bool tombstoned;
        bool edited;
        std::vector<bool> sent;  // is_delete of each op sent for the note, in order
    };
    const std::vector<Case> cases{
        {"A1111111-1111-4111-8111-111111111111", true, true, {false, true}},
        {"A2222222-2222-4222-8222-222222222222", true, false, {}},
        {"A3333333-3333-4333-8333-333333333333", false, true, {false, true}},
        {"A4444444-4444-4444-8444-444444444444", false, false, {true}},
    };
    install();
    for (const auto& c : cases) {
        const auto note = repository::Entry::make(id(c.id), "first text", at_ms(kMarkerMs - 86'400'000));
        synced([&](quorvane_sync::engine::Mutation& m) -> quorvane_sync::SyncResult<void> {
            if (auto saved = m.save_entry(note); !saved) return quorvane_support::fail(saved.error());
            // The live cases stop after the save. The others are deleted as well, which puts them
            // in the trash with a deletion already queued.
            if (!c.tombstoned) return {};
            if (auto gone = m.delete_entry(note.id); !gone) return quorvane_support::fail(gone.error());
            return {};
        });
    }
    const std::size_t before = ops().size();

    drop_engine();
    // The edit is two minutes before the host time and the trashing one minute, which leaves a gap
    // for the time of the save: from 1'699'999'880'000 to 1'699'999'940'000.
    constexpr std::int64_t kEditedMs = kNowMs - 120'000;
    constexpr std::int64_t kTrashedMs = kNowMs - 60'000;
    // Every one back first: each trashing sweeps the trash at its own time.
    for (const auto& c : cases) {
        // A note that was not tombstoned was never in the trash, so there is nothing to restore.
        if (!c.tombstoned) continue;
        notebook->with_conn([&](state::Connection& conn) {
            auto back = trash::restore(conn, id(c.id), at_ms(kMarkerMs));
            ASSERT_TRUE(back && *back) << c.id;
        });
    }
    for (const auto& c : cases) {
        const auto note_id = id(c.id);
        if (c.edited) {
            // Keeps the id and the creation time of the first version, so just the text and the
            // update time differ from what sync last sent.
            auto later = repository::Entry::make(note_id, "later text", at_ms(kMarkerMs - 86'400'000));
            later.updatedAt = at_ms(kEditedMs);
            direct([&](state::Connection& conn) { return repository::upsert(conn, later); });
        }
        notebook->with_conn([&](state::Connection& conn) {
            auto gone = trash::trash(conn, note_id, kTrashedMs, kTrashedMs);
            // Checks the inner value too, so a trashing that found no live note cannot pass
            // unnoticed and leave its case testing nothing.
            ASSERT_TRUE(gone && *gone) << c.id;
        });
    }
    resume();

    auto healed = direct_writes::heal(*notebook, clock);
    ASSERT_TRUE(healed) << healed.error().display();
    const auto sent = ops_after(before);
    for (const auto& c : cases) {
        std::vector<quorvane_sync::Op> mine;
        // Picks out one note's ops by record, since the ops of all the notes share one list.
        // copy_if keeps their order, which the save-before-delete check relies on.
        std::copy_if(sent.begin(), sent.end(), std::back_inserter(mine), [&](const quorvane_sync::Op& op) {
            return op.record.text() == quorvane_sync::RecordId(id(c.id)).text();
        });
        EXPECT_EQ(mine.size(), c.sent.size()) << c.id;
        // A wrong count has already been reported. Skipping the rest keeps the loop and mine[0]
        // below from reading past the end, and the other cases still run.
        if (mine.size() != c.sent.size()) continue;
        for (std::size_t i = 0; i < mine.size(); ++i) EXPECT_EQ(mine[i].is_delete, c.sent[i]) << c.id << " " << i;
        // The tombstoned, unedited case sends nothing, and calling back() on an empty list is
        // undefined.
        if (!mine.empty()) {
            EXPECT_EQ(static_cast<std::int64_t>(quorvane_sync::physical_of(mine.back().hlc)), kTrashedMs) << c.id;
        }
        if (c.edited) {
            // The first op of an edited note is the save, and the write tagged 1 is the one that
            // holds its text.
            const auto text = std::find_if(mine[0].writes.begin(), mine[0].writes.end(),
                                           [](const auto& write) { return write.tag == 1; });
            ASSERT_NE(text, mine[0].writes.end()) << c.id;
            EXPECT_EQ(text->value, quorvane_sync::RegisterValue::text("later text")) << c.id;
            const auto saved_ms = static_cast<std::int64_t>(quorvane_sync::physical_of(mine[0].hlc));
            // The save must not look older than the edit, nor newer than the deletion that follows
            // it. A save stamped after kTrashedMs could win over the deletion on another device.
            EXPECT_GE(saved_ms, kEditedMs) << c.id;
            EXPECT_LE(saved_ms, kTrashedMs) << c.id;
        }
        notebook->with_conn([&](state::Connection& conn) {
            // Saving the note from its trash row must not bring it back as a live note here: it is
            // still found in the trash alone, with its latest text.
            EXPECT_FALSE(*repository::fetch(conn, id(c.id))) << c.id;
            auto held = trash::fetch(conn, id(c.id));
            ASSERT_TRUE(held && *held) << c.id;
            EXPECT_EQ((*held)->entry.text, c.edited ? "later text" : "first text") << c.id;
        });
    }

    // A second heal finds nothing more to send.
    const std::size_t healed_ops = ops().size();
    ASSERT_TRUE(sync::direct_writes::stamp(path));
    ASSERT_TRUE(direct_writes::heal(*notebook, clock));
    EXPECT_EQ(ops().size(), healed_ops);
}

TEST_F(DirectWritesTest, a_failed_heal_leaves_no_op_and_the_marker) {
    install();
    drop_engine();
    direct([&](state::Connection& conn) {
        return repository::upsert(conn, repository::Entry::make(id("88888888-8888-4888-8888-888888888888"), "owed",
                                                                at_ms(kMarkerMs)));
    });
    direct([](state::Connection& conn) {
        // Aborts every insert into the outbox, so the heal can find what is owed but fails when it
        // records the op.
        return conn.execute_batch(
            "CREATE TRIGGER refuse_ops BEFORE INSERT ON sync_outbox BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    resume();

    auto healed = direct_writes::heal(*notebook, clock);
    ASSERT_FALSE(healed);
    // rfind with position 0 looks for a match at the start only, so this checks the prefix and
    // leaves the rest of the message free.
    EXPECT_EQ(healed.error().text().rfind(direct_writes::kNotHealed, 0), 0u) << healed.error().text();
    // The marker is what keeps the debt on record. Were it removed on a failure, the next heal
    // would see nothing to do and the entry would never be sent.
    EXPECT_TRUE(std::filesystem::exists(marker()));
    EXPECT_TRUE(ops().empty());

    // The engine was read again from the store and heals once it can.
    direct([](state::Connection& conn) { return conn.execute_batch("DROP TRIGGER refuse_ops"); });
    // Called without another resume(), so the failed heal itself must leave a usable engine in the
    // slot.
    ASSERT_TRUE(direct_writes::heal(*notebook, clock));
    // Exactly one op: the failed attempt left nothing behind that would send the entry twice or
    // make it look already sent.
    EXPECT_EQ(ops().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(marker()));
}

}  // namespace
}  // namespace quorvane::sync_client
