/*
 * Seeds two notebooks with the same content, one written straight through storage and one through
 * the sync engine, then applies the same import to both and requires equal summaries and equal
 * visible contents. The outbox length is read around the imports, because its growth shows how
 * many operations the synced path queued. A second test makes one outbox insert fail at a chosen
 * point and checks that rows, sync records, queue and clock are all back where they started.
 */
#include "portable/apply_synced.hpp"

#include <quorvane_storage/setup.hpp>
#include <quorvane_storage/trash.hpp>
#include <quorvane_sync/store.hpp>

#include <gtest/gtest.h>

#include <memory>

#include "test_support/temp_folder.hpp"

namespace quorvane::portable {
namespace {

namespace storage = quorvane_storage;
namespace engine = quorvane_sync::engine;
using storage::categories::Category;
using storage::domain::Timestamp;
using storage::domain::Uuid;
using storage::repository::Entry;

// The number is padded to the twelve digits of the last group, so 10 gives
// 00000000-0000-4000-8000-000000000010: 36 characters and a terminator, which fit the buffer.
Uuid synced_id(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *Uuid::parse(text);
}

const Timestamp kImportAt{std::chrono::milliseconds(1'772'700'000'000)};

// Text and creation time depend only on the number, so the same arguments give the same note
// again. The replace below relies on it: note 21 sends nothing only because it equals the stored
// one.
Entry synced_entry(int n, std::optional<int> category = std::nullopt) {
    Entry e = Entry::make(synced_id(n), "note " + std::to_string(n), Timestamp(std::chrono::milliseconds(1'700'000'000'000)));
    if (category) e.categoryID = synced_id(*category);
    return e;
}

// One notebook written the direct way, one with sync installed; the same
// content is put into both and the same import applied to both.
class ApplySynced : public ::testing::Test {
protected:
    // Must stay the first member: the initializers of both connections open files inside it, and
    // members are destroyed in reverse, so the connections go before the folder does.
    quorvane::testing::TempFolder dir;
    storage::Connection direct = open("direct.db");
    storage::Connection synced = open("synced.db");
    std::optional<engine::Engine> sync_engine;

    // The sync tables have to exist before the engine is installed on the connection. The engine
    // sits in an optional because it can only be built once that has succeeded.
    void SetUp() override {
        ASSERT_TRUE(quorvane_sync::store::schema::create(synced));
        auto installed = engine::Engine::install_with(synced, "0B7C1D2E-3F40-4A51-8B62-9C7D8E9FA0B1",
                                                      std::make_shared<quorvane_sync::backup::SessionCell>());
        ASSERT_TRUE(installed) << installed.error().message();
        sync_engine.emplace(std::move(installed).value());
    }

    storage::Connection open(const char* name) {
        return *storage::setup::open((dir.path() / name).string(), storage::setup::Role::Writer,
                                     storage::categories::register_collation);
    }

    // The synced side is seeded through a mutation, which queues operations of its own, so a test
    // takes its baseline from queued() after this call.
    void put(const std::vector<Category>& categories, const std::vector<Entry>& entries) {
        for (const auto& c : categories) ASSERT_TRUE(storage::categories::upsert(direct, c));
        for (const auto& e : entries) ASSERT_TRUE(storage::repository::upsert(direct, e));
        auto seeded = sync_engine->mutate(synced, kImportAt, [&](engine::Mutation& m) -> quorvane_sync::SyncResult<void> {
            std::int64_t order = 0;
            for (const auto& c : categories) QV_TRY(m.save_category(c, order++));
            for (const auto& e : entries) QV_TRY(m.save_entry(e));
            return {};
        });
        ASSERT_TRUE(seeded) << seeded.error().message();
    }

    std::uint64_t queued() { return *quorvane_sync::store::outbox::len(synced); }

    // What a user sees of a notebook: its entries, categories and trash.
    static std::string contents(storage::Connection& conn) {
        // A field takes part in the comparison of the two notebooks only if it is written into
        // this text.
        std::string out;
        const auto entries = storage::repository::all(conn);
        const auto categories = storage::categories::all(conn);
        const auto trash = storage::trash::list(conn, 0);
        if (!entries || !categories || !trash) return "unreadable";
        for (const auto& e : *entries) {
            out += e.id.text() + " " + e.text + " " + (e.categoryID ? e.categoryID->text() : "-") +
                   (e.isPinned ? " pinned" : "") + "\n";
        }
        // A parked shortcut shows as the word it set aside: the engine names
        // itself as the marker's holder, as sync parks everywhere.
        for (const auto& c : *categories) {
            const bool parked = storage::categories::parse_parked_shortcut(c.shortcut).has_value();
            // After the merge below, category 4 reads "errands parked h" in both notebooks, even
            // where the stored markers name different holders.
            out += c.id.text() + " " + c.name + " " + (parked ? "parked " : "") +
                   storage::categories::unparked_shortcut(c.shortcut) + "\n";
        }
        for (const auto& t : *trash) out += "trash " + t.entry.id.text() + "\n";
        return out;
    }

    // Each path gets its own copy of the document, since the synced import is given one to move
    // from. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value; a failed import yields the all-zero summary.
    ImportSummary import_both(const ImportRecords& doc, bool replace) {
        ImportRecords copy = doc;
        auto plain = apply(direct, copy, replace, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      kImportAt.time_since_epoch()).count());
        EXPECT_TRUE(plain) << plain.error().display();
        std::vector<Uuid> landed;
        ImportRecords again = doc;
        auto through = apply_synced(synced, *sync_engine, std::move(again), replace, kImportAt, landed);
        EXPECT_TRUE(through) << through.error().display();
        if (!plain || !through) return {};
        EXPECT_EQ(*through, *plain);
        EXPECT_EQ(contents(synced), contents(direct));
        return *through;
    }
};

TEST_F(ApplySynced, MergeAndReplaceEndAsTheDirectImportAndQueueOneOpPerRecordWritten) {
    put({Category{synced_id(2), "work", "w", "#fff", ""}, Category{synced_id(3), "home", "h", "#fff", ""}},
        {synced_entry(10, 2), synced_entry(11)});
    const std::uint64_t seeded = queued();
    // A category named as one held (its notes follow the held one), one whose
    // shortcut is taken (parked), a note already there, two new notes.
    const ImportRecords doc{{Category{synced_id(1), "Work", "x", "#000", ""}, Category{synced_id(4), "errands", "h", "#000", ""}},
                            {synced_entry(20, 1), synced_entry(21, 4), synced_entry(10)}};

    // Written: notes 20 and 21 and category 4. Skipped: note 10 by its id and category 1 by its
    // name. Three writes, so three operations.
    EXPECT_EQ(import_both(doc, false), (ImportSummary{2, 1, 0, 1, 1, 0, 0}));
    EXPECT_EQ(queued(), seeded + 3);
    // Merging the same file again writes nothing.
    EXPECT_EQ(import_both(doc, false), (ImportSummary{0, 0, 0, 3, 2, 0, 0}));
    EXPECT_EQ(queued(), seeded + 3);

    // A replace deletes by op what the document does not hold again (note
    // 11, categories 2 and 3) and sends what it changes: category 1 is new,
    // category 4 gets its own shortcut back, notes 20 and 10 change category;
    // note 21 is as the document has it and sends nothing.
    const std::uint64_t before = queued();
    // The 7 removed are the four notes 10, 11, 20 and 21 and the three categories 2, 3 and 4.
    // Records that come back from the document count as removed and as written, while the outbox
    // gets only the net changes.
    EXPECT_EQ(import_both(doc, true), (ImportSummary{3, 2, 7, 0, 0, 0, 0}));
    EXPECT_EQ(queued(), before + 3 + 2 + 2);
}

TEST_F(ApplySynced, AFailingWriteLeavesRowsRecordsOutboxAndClockAsTheyWere) {
    put({Category{synced_id(2), "work", "w", "#fff", ""}}, {synced_entry(10, 2), synced_entry(11)});
    // A merge writes exactly three records here, notes 20, 21 and 22, as category 1 follows "work"
    // and note 10 is stored. With k from 1 to 3 the failure therefore hits its first, middle and
    // last operation.
    const ImportRecords doc{{Category{synced_id(1), "Work", "x", "#000", ""}},
                            {synced_entry(20, 1), synced_entry(21), synced_entry(22), synced_entry(10)}};
    const std::string rows = contents(synced);
    const std::uint64_t ops = queued();
    const std::uint64_t records = *quorvane_sync::store::meta::count(synced);
    const auto clock = quorvane_sync::store::cursor::load(synced).value()->clock;
    for (int k : {1, 2, 3}) {
        for (bool replace : {false, true}) {
            // The count includes the row just inserted: with 3 operations queued and k at 2, the
            // first insert makes 4 and passes, the second makes 5 and is refused. ABORT alone
            // undoes only that statement, so the earlier writes disappear only if the whole import
            // is rolled back.
            const std::string trigger =
                "CREATE TEMP TRIGGER fail_kth AFTER INSERT ON sync_outbox WHEN (SELECT count(*) FROM sync_outbox) >= " +
                std::to_string(ops + k) + " BEGIN SELECT RAISE(ABORT, 'injected'); END";
            ASSERT_TRUE(synced.execute_batch(trigger));
            std::vector<Uuid> landed;
            ImportRecords copy = doc;
            auto failed = apply_synced(synced, *sync_engine, std::move(copy), replace, kImportAt, landed);
            // Dropped ahead of the checks, so that the next round can create a trigger of the same
            // name.
            ASSERT_TRUE(synced.execute_batch("DROP TRIGGER fail_kth"));
            ASSERT_FALSE(failed) << "k " << k;
            EXPECT_NE(failed.error().display().find("injected"), std::string::npos) << failed.error().display();
            EXPECT_TRUE(landed.empty());
            EXPECT_EQ(contents(synced), rows) << "k " << k << " replace " << replace;
            EXPECT_EQ(queued(), ops);
            EXPECT_EQ(*quorvane_sync::store::meta::count(synced), records);
            EXPECT_EQ(quorvane_sync::store::cursor::load(synced).value()->clock, clock);
        }
    }
}

}  // namespace
}  // namespace quorvane::portable
