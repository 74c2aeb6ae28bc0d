/*
 * Puts a notebook into the situations a backup can be in and checks the state, counts and flags
 * that the status answers. Rows written directly have no sync metadata and count as unbacked; rows
 * written through the engine get metadata and wait in the outbox until push_all acknowledges them.
 * The status takes the session from the cell the fixture shares with the engine, so a test changes
 * the account by setting that cell. Other tests compare the kept count of rows without metadata
 * with a full count, look for category edits across outbox pages, and damage the sync tables by
 * hand.
 */
#include "quorvane_sync/backup/status.hpp"

#include <chrono>
#include <functional>
#include <ostream>
#include <limits>
#include <string>
#include <vector>

#include "quorvane_storage/bulk_write.hpp"
#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/setup.hpp"
#include "quorvane_storage/sync/reset_rows.hpp"
#include "quorvane_storage/sync/tables.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/engine/carried_deletions.hpp"
#include "quorvane_sync/account/shared_before.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "store/outbox_heads.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace repository = quorvane_storage::repository;
using backup::status::BackupState;
using engine::Mutation;

const char* const kStatusAccount = "0A000000-0000-4000-8000-00000000000A";
const char* const kStatusOther = "0B000000-0000-4000-8000-00000000000B";
constexpr std::int64_t kStatusNowMs = 1'783'762'300'000;

quorvane_storage::domain::Timestamp status_at(std::int64_t ms) {
    return quorvane_storage::domain::Timestamp{std::chrono::milliseconds{ms}};
}
backup::Session signed_in_as(const char* account) {
    return backup::Session::signed_in(*AccountId::parse(account), "apple", std::string("a***@example.com"));
}

// Starts signed in to kStatusAccount and without sync tables. engine_ stays empty until install()
// has run, so save_category() must not be called before it, and push_all() needs the outbox that
// install() creates.
class BackupStatusOf : public NotebookFile {
protected:
    void SetUp() override {
        NotebookFile::SetUp();
        cell_ = std::make_shared<backup::SessionCell>();
        cell_->set(signed_in_as(kStatusAccount));
    }
    // Reads the cell anew on each call, so a session set between two reads shows in the second
    // without a new install.
    backup::status::BackupStatus read() { return ok(backup::status::status(conn(), *cell_)); }
    // Goes through the repository and not the engine, so the note gets neither metadata nor an
    // outbox entry.
    void plain_note(int id) {
        ASSERT_TRUE(repository::upsert(conn(), repository::Entry::make(rid(id).uuid(), "plain", {})));
    }
    // Written by SQL for the same reason as plain_note. Name and shortcut come from the id, so 10
    // gives C10 and c10 and two categories do not share either.
    void plain_category(int id) {
        exec("INSERT INTO \"category\" (\"id\",\"name\",\"shortcut\",\"colorHex\",\"about\",\"sortOrder\") VALUES ('" +
             rid(id).text() + "','C" + std::to_string(id) + "','c" + std::to_string(id) + "','','',0)");
    }
    void install() {
        // The tables must exist before the engine is installed, because its identity is stored in
        // them.
        ok(store::schema::create(conn()));
        engine_.emplace(ok(engine::Engine::install_with(conn(), device(1).text(), cell_)));
    }
    // at_ms is the time of the edit. Tests choose it to place a rename after, or at the same
    // moment as, the record the account already holds.
    void save_category(int id, const std::string& name, std::int64_t at_ms) {
        quorvane_storage::categories::Category category{rid(id).uuid(), name, "k" + std::to_string(id), "", ""};
        ok(engine_->mutate(conn(), status_at(at_ms), [&](Mutation& m) { return m.save_category(category, 1); }));
    }
    // Plays the part of a finished push: it acknowledges the waiting operations by their stamps.
    // The metadata stays, so the records then count as backed up, while a plain row, which was
    // never in the outbox, stays unbacked.
    void push_all() {
        std::vector<Stamp> stamps;
        // The largest limit takes the whole outbox in one read, however many operations wait.
        for (const auto& pending : ok(store::outbox::pending(conn(), std::numeric_limits<std::uint64_t>::max())))
            stamps.push_back(pending.op.stamp());
        ok(store::outbox::ack(conn(), stamps));
    }

    std::shared_ptr<backup::SessionCell> cell_;
    std::optional<engine::Engine> engine_;
};

// The rows without metadata as the notebook keeps them, beside counting
// every row; "kept" says the answer came from the kept count.
struct Unseeded {
    std::int64_t notes;
    std::int64_t categories;
    bool kept;
    // kept takes part in the comparison. counted_unseeded() sets it to true, so a kept answer
    // equals a counted one only if both kept counts were really there.
    friend bool operator==(const Unseeded&, const Unseeded&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Unseeded& u) {
        return out << u.notes << " notes, " << u.categories << " categories" << (u.kept ? " (kept)" : "");
    }
};

// Reads the two kept counts. A count that is absent shows as -1 and makes kept false, which is
// different from a count of 0.
Unseeded kept_unseeded(quorvane_storage::Connection& conn) {
    namespace tables = quorvane_storage::sync_tables;
    const auto notes = tables::unseeded_rows(conn, tables::UNSEEDED_NOTE);
    const auto categories = tables::unseeded_rows(conn, tables::UNSEEDED_CATEGORY);
    // A failed read gives -1 here and -2 in counted_unseeded(), so two failures can never compare
    // as equal.
    if (!notes || !categories) return {-1, -1, false};
    return {notes->value_or(-1), categories->value_or(-1), notes->has_value() && categories->has_value()};
}

// Counts the rows themselves through counted_without_meta, as the measure the kept count is held
// against.
Unseeded counted_unseeded(quorvane_storage::Connection& conn) {
    const auto notes = backup::status::counted_without_meta(conn, DocType::note());
    const auto categories = backup::status::counted_without_meta(conn, DocType::category());
    if (!notes || !categories) return {-2, -2, true};
    return {*notes, *categories, true};
}

// Each step writes the notebook a way the product or a hand does; after
// each, the kept count answers what counting every row answers, and the
// status adds that same answer.
TEST_F(BackupStatusOf, the_kept_count_of_rows_without_metadata_answers_as_counting_every_row) {
    // These rows exist before the sync tables do, so installing has to count them: the first step
    // expects 3 notes and 2 categories, not a count that starts from zero.
    for (int id : {1, 2, 3}) plain_note(id);
    for (int id : {10, 11}) plain_category(id);
    install();
    namespace trash = quorvane_storage::trash;
    auto entry = [](int id, const char* text) { return repository::Entry::make(rid(id).uuid(), text, status_at(kStatusNowMs)); };
    // Runs all the writes of a step in one mutation, so the kept count is compared after the whole
    // group and not between its saves.
    auto engine_writes = [&](auto&& work) {
        ok(engine_->mutate(conn(), status_at(kStatusNowMs), [&](Mutation& m) -> quorvane_sync::SyncResult<void> { return work(m); }));
    };
    // Adds notes with the ids from up to from + rows - 1, so (1000, 4200) writes 1000 to 5199,
    // clear of the small ids the other steps use.
    auto bulk_add = [&](int from, int rows) {
        auto written = quorvane_storage::write(conn(), [&](quorvane_storage::Connection& c) -> quorvane_storage::StorageResult<void> {
            auto bulk = QV_TRY(repository::BulkWrite::begin(c, repository::BulkKind::Adding));
            std::vector<repository::Entry> batch;
            for (int id = from; id < from + rows; ++id) batch.push_back(entry(id, "bulk"));
            QV_TRY_VOID(bulk.add(batch));
            QV_TRY_VOID(bulk.finish());
            // Makes sure the load really went the bulk way. Without this the step could pass on
            // ordinary inserts, with the triggers still counting.
            EXPECT_TRUE(bulk.bulk());
            return {};
        });
        ASSERT_TRUE(written) << written.error().to_string();
    };
    struct Step {
        const char* what;
        std::function<void()> run;
    };
    // The steps build on each other: later ones delete, rename or rewrite what earlier ones wrote,
    // so their order cannot be changed freely.
    const std::vector<Step> steps = {
        {"installed over plain rows", [] {}},
        {"engine saves a new note and an old plain one",
         [&] { engine_writes([&](Mutation& m) -> quorvane_sync::SyncResult<void> {
               QV_TRY(m.save_entry(entry(20, "synced")));
               // Note 1 was plain until now. Saving it through the engine gives it metadata, so it
               // leaves the count, while the new note 20 never enters it.
               QV_TRY(m.save_entry(entry(1, "now synced")));
               return {};
           }); }},
        {"direct writes add notes and rewrite a synced one",
         [&] {
             plain_note(21);
             // Notes 22 and 23 are new and enter the count. Note 20 already has metadata, so
             // rewriting it directly must not count it again.
             ASSERT_TRUE(repository::upsert_many(conn(), std::vector{entry(22, "a"), entry(23, "b"), entry(20, "c")}));
         }},
        {"engine saves and deletes categories",
         [&] { engine_writes([&](Mutation& m) -> quorvane_sync::SyncResult<void> {
               QV_TRY(m.save_category({rid(12).uuid(), "New", "n", "", ""}, 1));
               QV_TRY(m.save_category({rid(10).uuid(), "Was plain", "c10", "", ""}, 1));
               // Category 12 is created and deleted inside the same mutation, so it must leave no
               // trace in the count of plain categories.
               QV_TRY(m.delete_category(rid(12).uuid()));
               return {};
           }); }},
        {"engine deletes a synced note, a hand deletes a plain one and trashes another",
         [&] {
             engine_writes([&](Mutation& m) -> quorvane_sync::SyncResult<void> {
                 QV_TRY(m.delete_entry(rid(20).uuid()));
                 return {};
             });
             ASSERT_TRUE(repository::remove(conn(), rid(2).uuid()));
             // Trashing takes the plain note 21 out of the count and restoring it brings it back,
             // so the pair must end where it began.
             ASSERT_TRUE(trash::trash(conn(), rid(21).uuid(), kStatusNowMs, kStatusNowMs));
             ASSERT_TRUE(trash::restore(conn(), rid(21).uuid(), status_at(kStatusNowMs)));
         }},
        {"keys change under both tables",
         [&] {
             // Note 1 has metadata but id 30 has none, so the renamed row becomes one without
             // metadata and the count goes up by one.
             exec("UPDATE \"entry\" SET \"id\" = '" + rid(30).text() + "' WHERE \"id\" = '" + rid(1).text() + "'");
             // Hands the metadata of the deleted note 20 to note 22, which was written directly
             // and had none, so note 22 leaves the count.
             exec("UPDATE \"sync_record_meta\" SET \"recordID\" = '" + rid(22).text() + "' WHERE \"recordID\" = '" +
                  rid(20).text() + "'");
             exec("UPDATE \"sync_record_meta\" SET \"docType\" = 2 WHERE \"recordID\" = '" + rid(10).text() + "'");
             // No note has id 1 any more after the rename above, so removing its metadata must not
             // add anything.
             exec("DELETE FROM \"sync_record_meta\" WHERE \"recordID\" = '" + rid(1).text() + "'");
         }},
        {"the outbox is backed up", [&] { push_all(); }},
        {"a bulk load sets the triggers aside", [&] { bulk_add(1000, 4200); }},
        {"every metadata row goes", [&] { exec("DELETE FROM \"sync_record_meta\""); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        const Unseeded kept = kept_unseeded(conn());
        // Checked by itself so that a missing count shows as such, and not just as two unequal
        // numbers.
        EXPECT_TRUE(kept.kept);
        EXPECT_EQ(kept, counted_unseeded(conn()));
        const auto facts = read();
        const auto outbox = static_cast<std::int64_t>(ok(store::outbox::len(conn())));
        const auto carried = ok(backup::carried_deletions_waiting(conn()));
        const auto join_kept = static_cast<std::int64_t>(ok(store::kept::count(conn())));
        // The total is the sum of separate parts. A plain note is counted in the first term and an
        // engine write through the outbox, so neither is counted twice.
        EXPECT_EQ(facts.unbacked_changes, kept.notes + kept.categories + outbox + carried + join_kept);
    }
    // Notes written by the earlier steps are left beside the 4200 bulk rows, so a count that held
    // the bulk load alone would fail here.
    EXPECT_GT(kept_unseeded(conn()).notes, 4200);

    // A restart: another connection and the engine resumed on it answer the
    // same; a count cut short (a trigger gone) is never read, and the next
    // opening makes it whole again.
    engine_.reset();
    // Counted from the rows on the old connection, so the resumed engine is compared with the
    // notebook and not with its own kept number.
    const Unseeded before = counted_unseeded(conn());
    auto again = quorvane_storage::setup::open((folder() / "quorvane.db").string(), quorvane_storage::setup::Role::Writer);
    ASSERT_TRUE(again) << again.error().to_string();
    ok(engine::Engine::resume_with(*again, cell_));
    EXPECT_EQ(kept_unseeded(*again), before);
    // This trigger follows deletes from entry. With it gone, removing note 3 goes unnoticed and
    // the stored number would be one too high.
    ASSERT_TRUE(again->execute_batch("DROP TRIGGER \"__sync_unseeded_entry_ad\""));
    ASSERT_TRUE(repository::remove(*again, rid(3).uuid()));
    EXPECT_FALSE(kept_unseeded(*again).kept);
    // without_meta still answers when there is no usable kept count: it sees that note 3 is gone,
    // hence one less than before.
    EXPECT_EQ(ok(backup::status::without_meta(*again, DocType::note())), before.notes - 1);
    ok(engine::Engine::resume_with(*again, cell_));
    // Resuming has put the trigger back and counted again, so the answer is kept once more and
    // includes the delete that was missed.
    EXPECT_EQ(kept_unseeded(*again), (Unseeded{before.notes - 1, before.categories, true}));

    // Leaving sync takes the count and its triggers with the tables, and the
    // notebook's rows are written as before.
    ASSERT_TRUE(quorvane_storage::sync_reset_rows::drop_sync_tables(*again));
    // sqlite_master lists tables and triggers alike, so one query covers the count and what
    // maintains it.
    EXPECT_EQ(std::get<std::int64_t>(*value("SELECT COUNT(*) FROM sqlite_master WHERE \"name\" LIKE '%unseeded%'")), 0);
    // A trigger left behind on entry would write to a table that no longer exists, and SQLite
    // would fail this insert.
    ASSERT_TRUE(repository::upsert(*again, entry(40, "after leaving")));
}

TEST_F(BackupStatusOf, a_notebook_that_never_synced_counts_every_row_as_unbacked) {
    for (int id : {1, 2, 3}) plain_note(id);
    for (int id : {10, 11}) plain_category(id);
    auto facts = read();
    EXPECT_EQ(facts.state, BackupState::NeverBackedUp);
    EXPECT_STREQ(backup::status::state_word(facts.state), "neverBackedUp");
    EXPECT_EQ(facts.notes, 3);
    // 3 notes and 2 categories. Without sync tables nothing has metadata, so each row counts once.
    EXPECT_EQ(facts.unbacked_changes, 5);
    EXPECT_EQ(facts.unbacked_category_edits, 0);
    EXPECT_FALSE(facts.fully_backed_up);
    EXPECT_FALSE(facts.ever_backed_up);
    EXPECT_FALSE(facts.shared_before);
    EXPECT_EQ(facts.bound_by, std::nullopt);

    exec("DELETE FROM \"entry\"; DELETE FROM \"category\"");
    // With no rows nothing is left to back up, so the flag is true although no backup ever ran.
    EXPECT_TRUE(read().fully_backed_up);

    // The shared-before mark and carried deletions are read without sync tables.
    ok(backup::mark_shared_before(conn(), std::nullopt));
    EXPECT_TRUE(read().shared_before);
    // Made by hand, as there are no sync tables here. The row has no stamp and is marked gone, and
    // it still counts as one waiting change.
    exec("CREATE TABLE \"backup_carried_deletion\" (\"docType\" INTEGER NOT NULL, \"recordID\" TEXT NOT NULL, "
         "\"deletedStamp\" BLOB, \"gone\" INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (\"docType\", \"recordID\"));"
         "INSERT INTO \"backup_carried_deletion\" VALUES (1, '" + rid(4).text() + "', NULL, 1)");
    facts = read();
    // The notebook is empty, so the 1 is the carried deletion alone, and it is enough to make the
    // notebook not fully backed up.
    EXPECT_EQ(facts.unbacked_changes, 1);
    EXPECT_FALSE(facts.fully_backed_up);
}

TEST_F(BackupStatusOf, the_state_follows_the_session_and_the_binding) {
    // Binds without installing the sync tables. The binding and the session are enough to tell
    // these four states apart.
    ok(backup::bind(conn(), signed_in_as(kStatusAccount), backup::BoundBy::Merged, status_at(kStatusNowMs)));
    struct Case {
        backup::Session session;
        BackupState state;
        const char* word;
    };
    const std::vector<Case> cases = {
        {backup::Session{}, BackupState::SessionUnknown, "sessionUnknown"},
        {backup::Session::signed_out(), BackupState::SignedOut, "signedOut"},
        {signed_in_as(kStatusAccount), BackupState::ThisAccount, "thisAccount"},
        {signed_in_as(kStatusOther), BackupState::OtherAccount, "otherAccount"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.word);
        cell_->set(one.session);
        const auto facts = read();
        EXPECT_EQ(facts.state, one.state);
        EXPECT_STREQ(backup::status::state_word(facts.state), one.word);
        // The binding stays as it was made whoever is signed in, so bound_by and ever_backed_up
        // must not change with the session.
        EXPECT_EQ(facts.bound_by, backup::BoundBy::Merged);
        EXPECT_TRUE(facts.ever_backed_up);
    }
    // Without a binding a signed-in session gives Unproven, but a session not yet said still comes
    // first and gives SessionUnknown.
    EXPECT_EQ(backup::status::state_of(std::nullopt, signed_in_as(kStatusAccount), true), BackupState::Unproven);
    EXPECT_EQ(backup::status::state_of(std::nullopt, backup::Session{}, true), BackupState::SessionUnknown);
}

TEST_F(BackupStatusOf, with_sync_installed_only_what_has_not_reached_the_account_is_unbacked) {
    install();
    EXPECT_TRUE(read().fully_backed_up);
    plain_note(1);  // never seeded
    save_category(10, "Home", kStatusNowMs);
    // One note without metadata and one category waiting in the outbox.
    EXPECT_EQ(read().unbacked_changes, 2);
    push_all();
    auto facts = read();
    // The push empties the outbox but cannot reach the plain note, which never got an entry there,
    // so 2 becomes 1.
    EXPECT_EQ(facts.unbacked_changes, 1);

    exec("DELETE FROM \"entry\"");
    EXPECT_TRUE(read().fully_backed_up);
    // The outbox is empty and the plain note is gone, so the mark alone is what turns
    // fully_backed_up to false.
    ok(backup::mark_relay_behind(conn()));
    facts = read();
    EXPECT_TRUE(facts.relay_behind);
    EXPECT_FALSE(facts.fully_backed_up);
    EXPECT_EQ(facts.unbacked_changes, 1) << "the category the relay may have lost, never 0 beside not backed up";
}

TEST_F(BackupStatusOf, only_edits_of_categories_the_account_holds_are_category_edits) {
    install();
    save_category(10, "New here", kStatusNowMs);  // only in the outbox
    EXPECT_EQ(read().unbacked_category_edits, 0);
    save_category(11, "From the account", kStatusNowMs);
    push_all();
    // Category 11 has reached the account by now, so this rename, a minute later, is an edit of
    // something the account holds. Category 10 was pushed too and has not changed since, which
    // leaves one edit and one unbacked change.
    save_category(11, "Renamed", kStatusNowMs + 60'000);
    const auto facts = read();
    EXPECT_EQ(facts.unbacked_category_edits, 1);
    EXPECT_EQ(facts.unbacked_changes, 1);

    exec("UPDATE \"sync_outbox\" SET \"body\" = x'00'");
    // A waiting body that cannot be decoded makes the status fail, so the caller does not get a
    // count that silently leaves the edit out.
    EXPECT_FALSE(backup::status::status(conn(), *cell_));
}

// The waiting category edits over an outbox of more than one page, step by
// step: each step's count is the one the whole outbox read at once gave.
TEST_F(BackupStatusOf, category_edits_are_found_on_every_page_of_the_outbox) {
    install();
    EXPECT_EQ(read().unbacked_category_edits, 0);  // nothing waits
    save_category(11, "Known", kStatusNowMs);
    save_category(12, "Also known", kStatusNowMs);
    save_category(13, "Same moment", kStatusNowMs);
    push_all();
    // Fills two pages with notes before the category edits are written, so a search that stopped
    // after the first page would miss them.
    for (int note = 100; note < 100 + 2 * static_cast<int>(store::outbox::kHeadsPerPage); ++note) {
        const auto entry = repository::Entry::make(rid(note).uuid(), "note " + std::to_string(note), {});
        ok(engine_->mutate(conn(), status_at(kStatusNowMs + 1'000), [&](Mutation& m) { return m.save_entry(entry); }));
    }
    EXPECT_EQ(read().unbacked_category_edits, 0);  // notes only
    save_category(10, "New here", kStatusNowMs + 2'000);
    save_category(10, "New here, renamed", kStatusNowMs + 3'000);
    // Two saves wait for category 10, but neither has been pushed, so the rename is part of a new
    // category and not an edit of a known one.
    EXPECT_EQ(read().unbacked_category_edits, 0);  // never reached the account
    save_category(11, "Known, renamed", kStatusNowMs + 4'000);  // newer than the record
    EXPECT_EQ(read().unbacked_category_edits, 1);
    save_category(13, "Same moment, renamed", kStatusNowMs);  // no newer than the record
    // The edit of category 13 carries the same wall time as its pushed record and must count all
    // the same, beside the one of category 11.
    EXPECT_EQ(read().unbacked_category_edits, 2);
    ok(engine_->mutate(conn(), status_at(kStatusNowMs + 5'000),
                       [&](Mutation& m) { return m.delete_category(rid(11).uuid()); }));
    // Category 11 now ends in a delete, so its earlier rename no longer counts and only category
    // 13 is left.
    EXPECT_EQ(read().unbacked_category_edits, 1);  // a deleted category is no edit
    push_all();
    EXPECT_EQ(read().unbacked_category_edits, 0);
}

TEST_F(BackupStatusOf, sync_tables_that_cannot_be_read_give_the_damaged_state_not_an_error) {
    const std::vector<std::string> damages = {
        // An older layout of the state table alone: the set is incomplete.
        "CREATE TABLE \"sync_state\" (\"id\" INTEGER PRIMARY KEY, \"hlc\" BLOB)",
        // A whole set whose identity is no UUID.
        "",
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage);
        // Clears what the round before left, both tables and rows, so that each damage starts
        // without sync tables and the counts below hold in both rounds.
        exec("DROP TABLE IF EXISTS \"sync_state\"; DROP TABLE IF EXISTS \"sync_record_meta\"; "
             "DROP TABLE IF EXISTS \"sync_outbox\"; DROP TABLE IF EXISTS \"sync_conflict\"; "
             "DROP TABLE IF EXISTS \"sync_keyset\"; DELETE FROM \"entry\"; DELETE FROM \"category\"");
        // The empty text selects the second damage, which needs a real install first: the set of
        // tables is complete and just the device id is spoiled.
        if (damage.empty()) {
            install();
            exec("UPDATE \"sync_state\" SET \"deviceID\" = 'not a device'");
        } else {
            exec(damage);
        }
        plain_note(1);
        plain_note(2);
        plain_category(10);
        const auto facts = read();
        EXPECT_EQ(facts.state, BackupState::Damaged);
        EXPECT_STREQ(backup::status::state_word(facts.state), "damaged");
        EXPECT_EQ(facts.notes, 2);
        // 2 notes and 1 category: metadata that cannot be relied on is not used, so each row
        // counts as unbacked.
        EXPECT_EQ(facts.unbacked_changes, 3);
        EXPECT_FALSE(facts.fully_backed_up);
        // No binding and no shared-before mark was written here. Sync tables that exist but cannot
        // be read are enough to answer yes to both.
        EXPECT_TRUE(facts.ever_backed_up);
        EXPECT_TRUE(facts.shared_before);
    }
}

}  // namespace
}  // namespace quorvane_sync::testing
