// Merging a notebook into an account: what may merge, the settings offered
// only to an empty account, the merge back, and what stays after the commit.
#include "quorvane_sync/moves/merge.hpp"

#include <gtest/gtest.h>

#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/engine/carried_deletions.hpp"
#include "quorvane_sync/engine/sync_identity.hpp"
#include "quorvane_sync/relay/snapshot_upload.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "whole_notebook_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace merge = backup::merge;
using backup::BackupRefusal;
using whole::kNowMs;
using whole::time_at;

// Push is the one call overridden here and it fails as Unavailable without looking at the request;
// all else keeps the behaviour of HookedRelay. That lets the switch into the account reach its
// commit and makes the drive after it fail.
class PushRefused : public HookedRelay {
public:
    using HookedRelay::HookedRelay;
    relay::RelayResult<std::uint64_t> push(const relay::PushRequest&) const override {
        return quorvane_support::fail(relay::RelayError::of(relay::RelayError::Kind::Unavailable));
    }
};

// The tests keep identities apart by number: an installed notebook runs as device(1), the merge
// gives it device(7), and device(2) stamps the writes in the hand-built account states. An op in
// the relay's log that carries device(7) was therefore written under the merged identity.
class MergeIntoAccount : public WholeNotebook {
protected:
    // The relay is a parameter so that a test can put a hooked or refusing one between the merge
    // and the fake account. The first field is the device identity the notebook holds once the
    // merge has committed.
    merge::Rebind rebind(const relay::SyncRelay& through, std::vector<migrate::SettingSeed> settings = {}) {
        relay::PassOptions options;
        options.label = "desk";
        return merge::Rebind{device(7).text(), std::move(settings), fixture_account(), through, account_key(),
                             fixture_device(), device_key_, options};
    }
    // An error in this result means the merge did not commit. A relay failure after the commit
    // comes back as a good result with `failure` set in the report, so callers check both.
    relay::DriveResult<merge::MergeReport> merge_through(const relay::SyncRelay& through,
                                                         std::vector<migrate::SettingSeed> settings = {}) {
        return merge::merge_into_account(slot_, conn(), cell_, rebind(through, std::move(settings)), whole::kNow);
    }
    // One setting, stamped a minute before kNowMs. The tests use it to tell whether the settings
    // were seeded or withdrawn.
    static std::vector<migrate::SettingSeed> dark() {
        return {migrate::SettingSeed{"appearance", RegisterValue::text("dark"), time_at(kNowMs - 60'000)}};
    }
    // The doc kinds of the ops the new identity pushed.
    std::vector<std::uint8_t> pushed_kinds() {
        // A kind is listed once for each op, so a record sent as several ops repeats it. Callers
        // reduce the list to a set or count one kind in it.
        std::vector<std::uint8_t> kinds;
        for (const auto& entry : fake_.log(fixture_account().text())) {
            // The ops are opened one at a time, so an op that does not open is skipped alone
            // instead of failing the whole log.
            const std::vector<relay::SealedOp> one{entry.op};
            auto opened = relay::open_ops(account_key(), one);
            if (opened && opened->front().device == device(7)) kinds.push_back(opened->front().doc.code());
        }
        return kinds;
    }
    // The row is written by hand, with no stamp and `gone` set to 1. The table may already exist,
    // but the insert is a plain one, so a second call with the same n breaks the primary key as
    // long as the first row is there.
    void carry_gone_deletion(int n) {
        exec("CREATE TABLE IF NOT EXISTS \"backup_carried_deletion\" (\"docType\" INTEGER NOT NULL, \"recordID\" "
             "TEXT NOT NULL, \"deletedStamp\" BLOB, \"gone\" INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (\"docType\", "
             "\"recordID\"));"
             "INSERT INTO \"backup_carried_deletion\" VALUES (1, '" + rid(n).text() + "', NULL, 1)");
    }
};

TEST_F(MergeIntoAccount, an_unbound_notebook_enrols_in_an_empty_account_and_its_settings_stay) {
    write_note(1, "one");
    write_category(10, "Work", "w");
    const auto merged = merge_through(account_, dark());
    ASSERT_TRUE(merged) << merged.error().debug();
    EXPECT_FALSE(merged->failure) << merged->failure->debug();
    EXPECT_TRUE(merged->settings_seeded);
    EXPECT_TRUE(merged->relay_row);
    // One note, one category and the one settings record.
    EXPECT_EQ(merged->seeds.seeded, 3u);
    // A notebook that had no binding before counts as Enrolled; the merge back further down ends
    // as Merged.
    EXPECT_EQ(ok(backup::load(conn()))->bound_by, backup::BoundBy::Enrolled);
    ASSERT_TRUE(slot_);
    EXPECT_EQ(slot_->clock().device(), device(7));
    const auto kinds = pushed_kinds();
    EXPECT_EQ(std::set<std::uint8_t>(kinds.begin(), kinds.end()), (std::set<std::uint8_t>{1, 2, 3}))
        << "the note, the category and the settings reached the account";
    EXPECT_EQ(ok(store::outbox::len(conn())), 0u);
}

TEST_F(MergeIntoAccount, another_device_writing_before_the_commit_withdraws_the_settings) {
    write_note(1, "one");
    AfterCheck hooked(account_);
    // The hook runs inside merge_through and puts a note from elsewhere into the account while the
    // merge is under way. An account that was empty at the start no longer is when the commit
    // comes, and settings are offered to an empty account alone.
    hooked.after_devices = [&] { account_holds({account_note(50, "from elsewhere", kNowMs - 1'000)}); };
    const auto merged = merge_through(hooked, dark());
    ASSERT_TRUE(merged) << merged.error().debug();
    EXPECT_FALSE(merged->settings_seeded);
    // The settings must be absent on both sides: no local meta row here, and no op of kind 3 in
    // the account's log below. A local row left behind would mean the withdrawal was only half
    // done.
    EXPECT_FALSE(ok(store::meta::load(conn(), DocType::settings(), RecordId::settings_singleton())));
    const auto kinds = pushed_kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 3), 0) << "no settings op reached the account";
    EXPECT_EQ(text_of(50), "from elsewhere");
    EXPECT_EQ(text_of(1), "one");
}

// The cases share one notebook and run in order, each on top of what the previous ones left, so
// they cannot be reordered freely.
TEST_F(MergeIntoAccount, refusals_and_the_relay_check_change_nothing) {
    write_note(1, "one");
    struct Case {
        const char* what;
        std::function<void()> arrange;
        // Empty when the stop comes from the relay check, which is not one of the BackupRefusal
        // values.
        std::optional<BackupRefusal> refusal;
    };
    const std::vector<Case> cases = {
        {"carried deletions wait", [&] { carry_gone_deletion(40); }, BackupRefusal::CarriesDeletions},
        {"the account is at its device limit",
         [&] {
             // The carried deletion of the first case has to go, or it would be refused again
             // before the device limit is reached.
             exec("DROP TABLE \"backup_carried_deletion\"");
             auto limits = fake_.limits(fixture_account().text());
             // With a limit of zero there is no room even for a first device. The limit is not put
             // back, so the two cases after this one also show that a session refusal wins over a
             // full account.
             limits.device_limit = 0;
             fake_.set_limits(fixture_account().text(), limits);
         },
         std::nullopt},
        {"signed out", [&] { cell_->set(backup::Session::signed_out()); }, BackupRefusal::SignedOut},
        {"another account signed in", [&] { sign_in(whole::other_account()); }, BackupRefusal::OtherAccount},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Signing in comes before arrange(): it undoes the session change of the previous case,
        // and in the other order it would undo the one under test.
        sign_in(fixture_account());
        c.arrange();
        const auto refused = merge_through(account_);
        ASSERT_FALSE(refused);
        expect_refused_with(refused.error(), c.refusal);
        // A refused merge leaves no engine in the slot and neither of the two tables that a
        // binding needs, and the note keeps its text.
        EXPECT_FALSE(slot_);
        EXPECT_FALSE(table("sync_state"));
        EXPECT_FALSE(table("backup_account"));
        EXPECT_EQ(text_of(1), "one");
    }
}

TEST_F(MergeIntoAccount, a_notebook_bound_to_this_account_without_the_relay_behind_mark_is_refused) {
    install();
    write_note(1, "one");
    // The drive completes the binding under device(1). Nothing has marked the relay as behind, so
    // a second merge into the same account has no reason to run and the old identity must survive
    // it.
    drive(account_);
    const auto refused = merge_through(account_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refusal_in(refused.error()), BackupRefusal::AlreadyThisAccount);
    EXPECT_EQ(slot_->clock().device(), device(1));
}

TEST_F(MergeIntoAccount, a_merge_back_passes_carried_deletions_sets_the_merged_back_time_and_removes_the_retired_row) {
    install();
    write_note(1, "one");
    write_note(2, "two");
    drive(account_);
    // The row id is read before the merge, because afterwards the notebook has a new row and the
    // old one can no longer be asked for.
    const auto old_row = *ok(relay::this_device(conn()));
    // No drive follows this edit, so the account still holds "two" when the merge begins and the
    // newer text has to win.
    write_note(2, "two, changed here", kNowMs - 1'000);  // the relay lost it
    // The same row makes an unbound notebook's merge fail with CarriesDeletions. A merge back lets
    // it pass and drops the table once it is done.
    carry_gone_deletion(40);
    // This mark is what separates a merge back from the AlreadyThisAccount refusal; the merge has
    // to clear it again.
    ok(backup::mark_relay_behind(conn()));

    const auto merged = merge_through(account_);
    ASSERT_TRUE(merged) << merged.error().debug();
    EXPECT_FALSE(merged->failure) << merged->failure->debug();
    ASSERT_TRUE(merged->retired);
    EXPECT_EQ(merged->retired->device, device(1).text());
    EXPECT_TRUE(merged->retired_row_removed);
    EXPECT_TRUE(merged->adopted);
    // The rows are held for the loop: a range over the result's value would
    // outlive the result itself.
    const auto rows = account_.devices();
    ASSERT_TRUE(rows);
    for (const auto& row : *rows) EXPECT_NE(row.id.value, old_row.value);
    EXPECT_TRUE(ok(store::cursor::merged_back_at(conn())));
    EXPECT_FALSE(ok(backup::relay_behind(conn())));
    EXPECT_FALSE(table("backup_carried_deletion"));
    EXPECT_EQ(ok(backup::load(conn()))->bound_by, backup::BoundBy::Merged);
    EXPECT_EQ(text_of(1), "one");
    EXPECT_EQ(text_of(2), "two, changed here");
    EXPECT_EQ(ok(store::outbox::len(conn())), 0u);
}

// A relay restored from an older copy (a snapshot of the account taken
// first, or none) lost two edits this device had pushed; an edit waited
// before the relay-behind mark and two came after it.
class MergeBackAfterRestore : public MergeIntoAccount {
protected:
    // Both variants take the same steps and expect the same six ops; they differ in whether the
    // first 25 notes reach the merge as log entries or as a snapshot. The helper returns void
    // because the ASSERT macros need that.
    void merge_back_sends_only_what_the_relay_lacks(bool compacted_first) {
        constexpr int kNotes = 25;
        install();
        for (int n = 1; n <= kNotes; ++n) write_note(n, "note " + std::to_string(n));
        drive(account_);
        if (compacted_first) {
            const auto compacted = relay::compact_once(*slot_, conn(), account_, account_key());
            ASSERT_TRUE(compacted) << compacted.error().debug();
            // Shows that a snapshot was really made; without it the two variants could pass while
            // testing the same thing.
            ASSERT_EQ(fake_.generation(fixture_account().text()), 1u);
        }
        const std::string account = fixture_account().text();
        // The copy is taken after the first drive and any compaction but before the edits to notes
        // 3 and 4, so restoring it loses exactly those two.
        const auto saved = fake_.save_point(account);
        write_note(3, "three, lost by the relay", kNowMs - 3'000);
        write_note(4, "four, lost by the relay", kNowMs - 3'000);
        // This drive empties the outbox of edits 3 and 4, so the device takes them as delivered.
        // After the restore nothing local lists them as waiting, and the merge can find them only
        // by comparing its notes with the account.
        drive(account_);
        fake_.restore(account, saved);  // the relay comes back from an older copy
        write_note(5, "five, before the mark", kNowMs - 2'000);
        relay::PassOptions options;
        options.label = "desk";
        // The device has read further than the restored relay reaches, so this pass must fail and
        // set the relay-behind mark by itself. Edit 5 was made before it and is still waiting in
        // the outbox; edits 6 and 26 come after.
        const auto behind = relay::drive_until_caught_up(*slot_, conn(), account_, account_key(), whole::kNow, options, 16);
        ASSERT_FALSE(behind);
        ASSERT_TRUE(ok(backup::relay_behind(conn()))) << behind.error().debug();
        write_note(6, "six, after the mark", kNowMs - 1'000);
        write_note(kNotes + 1, "new, after the mark", kNowMs - 1'000);
        // Read after the restore and after the failed pass, so the difference taken later counts
        // just what the merge sent.
        const std::uint64_t head_before = fake_.head(account);

        const auto merged = merge_through(account_);
        ASSERT_TRUE(merged) << merged.error().debug();
        EXPECT_FALSE(merged->failure) << merged->failure->debug();
        EXPECT_FALSE(ok(backup::relay_behind(conn())));
        EXPECT_EQ(ok(store::outbox::len(conn())), 0u);
        // Notes 3 and 4 the relay lost, 5 waited before the mark, 6 and the new
        // one after it: one op each (the new note its creation besides), and
        // none for the 21 notes the relay holds.
        std::set<std::string> sent;
        for (const auto& entry : fake_.log(account)) {
            const std::vector<relay::SealedOp> one{entry.op};
            auto opened = relay::open_ops(account_key(), one);
            ASSERT_TRUE(opened);
            if (opened->front().device == device(7)) sent.insert(opened->front().record.text());
        }
        EXPECT_EQ(sent, (std::set<std::string>{rid(3).text(), rid(4).text(), rid(5).text(), rid(6).text(),
                                               rid(kNotes + 1).text()}));
        // The set above hides repeats, so the number of ops is checked as well: one each for notes
        // 3, 4, 5 and 6 and two for note 26 make 6.
        EXPECT_EQ(fake_.head(account) - head_before, 6u) << "a note the relay holds is never sent again";

        std::vector<std::pair<std::string, std::string>> expected;
        for (int n = 1; n <= kNotes + 1; ++n) expected.emplace_back(rid(n).text(), "note " + std::to_string(n));
        // Sorting before the texts are replaced is enough: pairs compare by id first and the ids
        // are distinct, so a new text cannot move an entry.
        std::sort(expected.begin(), expected.end());
        const auto set_text = [&](int n, std::string text) {
            for (auto& [id, held] : expected)
                if (id == rid(n).text()) held = std::move(text);
        };
        set_text(3, "three, lost by the relay");
        set_text(4, "four, lost by the relay");
        set_text(5, "five, before the mark");
        set_text(6, "six, after the mark");
        set_text(kNotes + 1, "new, after the mark");
        EXPECT_EQ(notes(), expected);

        // A second device reading the account from nothing holds every edit.
        auto opened = quorvane_storage::setup::open((folder() / "second.db").string(), quorvane_storage::setup::Role::Writer);
        ASSERT_TRUE(opened) << opened.error().to_string();
        quorvane_storage::Connection second = std::move(*opened);
        ok(store::schema::create(second));
        backup::EngineSlot second_slot;
        // The second reader needs an identity of its own, as 1 and 7 both belong to the first
        // notebook. It starts from a fresh schema, so whatever it ends up holding came from the
        // relay.
        second_slot.emplace(ok(engine::Engine::install_with(second, device(3).text(), cell_)));
        auto read = relay::drive_until_caught_up(*second_slot, second, account_, account_key(), whole::kNow, options, 16);
        ASSERT_TRUE(read) << read.error().debug();
        std::vector<std::pair<std::string, std::string>> on_second;
        const auto all = quorvane_storage::repository::all_without_vectors(second);
        ASSERT_TRUE(all) << all.error().to_string();
        for (const auto& entry : *all) on_second.emplace_back(entry.id.text(), entry.text);
        std::sort(on_second.begin(), on_second.end());
        // The same list as for the merging device: the six ops together with what the restored
        // relay still held are enough to rebuild the account.
        EXPECT_EQ(on_second, expected);
    }
};

TEST_F(MergeBackAfterRestore, sends_only_what_the_relay_lacks_over_its_log) {
    merge_back_sends_only_what_the_relay_lacks(false);
}

// Here the first 25 notes were compacted before the save point, so what the relay holds has to be
// recognised from its snapshot too.
TEST_F(MergeBackAfterRestore, sends_only_what_the_relay_lacks_over_its_snapshot) {
    merge_back_sends_only_what_the_relay_lacks(true);
}

// Decides whether a seed may be left unsent. A wrong "held" would lose a local value, a wrong "not
// held" would send a note the account already has.
TEST_F(MergeIntoAccount, a_row_is_held_by_the_account_only_when_every_register_matches_a_live_write) {
    const std::uint64_t wrote = 1'783'000'000'000;
    const auto entry = note_entry(1, "same", static_cast<std::int64_t>(wrote));
    const auto seed = migrate::SeedRecord::entry(entry);
    // Builds a fresh account state per call, holding the seed's own registers as written by device
    // 2, then lets the case alter one thing. No change leaks into the next case.
    const auto account_with = [&](const std::function<void(RecordMeta&)>& change) {
        State account;
        auto& note = account.record_mut(DocType::note(), rid(1), static_cast<std::int64_t>(wrote - 60'000));
        // The tags index the slots directly, and the cases below reach up to slot 7, so eight
        // slots have to exist first.
        note.slots.resize(8);
        // The tag is added to the clock value, so register 1 is stamped at_ms(wrote) + 1. All
        // stamps lie within a few steps of at_ms(wrote), which puts a deletion at +100 after all
        // of them and one at -100 before all of them.
        for (const auto& [tag, value] : seed.registers())
            note.slots[tag] = RegisterSlot{std::nullopt, stamp_at(at_ms(wrote) + tag, 2), value};
        change(note);
        return account;
    };
    struct Case {
        const char* what;
        std::function<void(RecordMeta&)> change;
        bool held;
    };
    const Case cases[] = {
        {"every register the same", [](RecordMeta&) {}, true},
        {"another text", [](RecordMeta& n) { n.slots[1]->value = RegisterValue::text("other"); }, false},
        {"pinned there only", [](RecordMeta& n) { n.slots[6]->value = RegisterValue::boolean(true); }, false},
        {"a register never written there", [](RecordMeta& n) { n.slots[7].reset(); }, false},
        {"deleted there after the writes",
         [&](RecordMeta& n) { n.deleted = stamp_at(at_ms(wrote) + 100, 2); }, false},
        {"deleted there, then written again",
         [&](RecordMeta& n) {
             // The deletion is older than the register writes, so the record is live again and its
             // matching values count as held.
             n.deleted = stamp_at(at_ms(wrote) - 100, 2);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(merge::held_as_here(seed, account_with(c.change)), c.held);
    }
    // An empty state must answer false instead of treating a missing record as equal.
    EXPECT_FALSE(merge::held_as_here(seed, State{})) << "a record the account lacks";

    State account;
    auto& gone = account.record_mut(DocType::note(), rid(2), static_cast<std::int64_t>(wrote));
    // The account's deletion sits at +5 from device 2. A local deletion at +5 or +1 is covered by
    // it, while one at +9 is newer and still has to be sent.
    gone.deleted = stamp_at(at_ms(wrote) + 5, 2);
    EXPECT_TRUE(merge::deletion_held({DocType::note(), rid(2), stamp_at(at_ms(wrote) + 5, 2)}, account));
    EXPECT_TRUE(merge::deletion_held({DocType::note(), rid(2), stamp_at(at_ms(wrote) + 1, 1)}, account));
    EXPECT_FALSE(merge::deletion_held({DocType::note(), rid(2), stamp_at(at_ms(wrote) + 9, 1)}, account))
        << "a later deletion than the account keeps";
    // Note 3 is unknown to this account. A record that is merely absent does not count as deleted.
    EXPECT_FALSE(merge::deletion_held({DocType::note(), rid(3), stamp_at(at_ms(wrote), 1)}, account));
}

// The plan sets two things for a note the account also holds: whether the local text names the
// account's write as its base, and which time the seed is written at.
TEST_F(MergeIntoAccount, the_seed_plan_bases_seen_notes_on_the_account_write_and_moves_an_equal_time_on) {
    const std::uint64_t wrote = 1'783'000'000'000;
    // Notes 1 to 3 exist in the account with a text stamped at_ms(wrote) + 3 by device 2; note 4
    // does not exist there.
    State account;
    for (int n : {1, 2, 3}) {
        auto& note = account.record_mut(DocType::note(), rid(n), static_cast<std::int64_t>(wrote - 5'000));
        note.slots[1] = RegisterSlot{std::nullopt, stamp_at(at_ms(wrote) + 3, 2), RegisterValue::text("account")};
    }
    const auto seed = [&](int n, std::uint64_t changed) {
        auto entry = note_entry(n, "mine", static_cast<std::int64_t>(changed));
        return migrate::SeedRecord::entry(entry);
    };
    const std::vector<migrate::SeedRecord> seeds = {seed(1, wrote), seed(2, wrote), seed(3, wrote + 10), seed(4, wrote)};
    // Note 1 was pushed from here on top of the account's write; note 2 was
    // never seen here; note 3 holds the account's write in its held texts.
    const std::map<RecordId, RegisterSlot> local = {
        {rid(1), RegisterSlot{at_ms(wrote) + 3, stamp_at(at_ms(wrote) + 9, 1), RegisterValue::text("mine")}},
        {rid(2), RegisterSlot{std::nullopt, stamp_at(at_ms(wrote) - 1, 1), RegisterValue::text("mine")}},
        {rid(3), RegisterSlot{std::nullopt, stamp_at(at_ms(wrote + 10), 1), RegisterValue::text("mine")}}};
    // Note 3 has no base in its local register. The account's stamp being among its held texts is
    // the second way to prove that the write was seen here.
    const std::map<RecordId, std::set<Hlc>> held = {{rid(3), {at_ms(wrote) + 3}}};
    // A floor is the first whole millisecond after the account's write. The stamp at_ms(wrote) + 3
    // still lies in millisecond `wrote`, so the floor is wrote + 1. Note 4 gets none, which leaves
    // three.
    const auto floors = merge::floors(seeds, account);
    EXPECT_EQ(floors.size(), 3u);
    EXPECT_EQ(floors.at(RecordKey{rid(1), DocType::note()}), time_at(static_cast<std::int64_t>(wrote) + 1));

    const auto plan = merge::seed_plan(seeds, account, floors, local, held, device(1));
    // Note 4 is not in the account, so it needs no special handling and stays out of the plan.
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan.at(rid(1)).selector, engine::UpsertMode::Selector::CreatedWithBase);
    EXPECT_EQ(plan.at(rid(1)).base_hlc, at_ms(wrote) + 3);
    // Note 1 was changed at `wrote`, below its floor of wrote + 1, so it moves up to the floor.
    // Left at `wrote`, it would not be later than the write it is based on.
    EXPECT_EQ(plan.at(rid(1)).updated_at, time_at(static_cast<std::int64_t>(wrote) + 1)) << "one millisecond on";
    // Note 2 has the same times as note 1 but never saw the account's write. It gets no base, and
    // its time stays at `wrote` although the floor is higher.
    EXPECT_EQ(plan.at(rid(2)).selector, engine::UpsertMode::Selector::Created);
    EXPECT_EQ(plan.at(rid(2)).updated_at, time_at(static_cast<std::int64_t>(wrote)));
    EXPECT_EQ(plan.at(rid(3)).selector, engine::UpsertMode::Selector::CreatedWithBase);
    // The time wrote + 10 is already past the floor of wrote + 1 and is kept.
    EXPECT_EQ(plan.at(rid(3)).updated_at, time_at(static_cast<std::int64_t>(wrote) + 10));
    EXPECT_EQ(plan.at(rid(3)).created_at, seeds[2].record_created_at);
}

TEST_F(MergeIntoAccount, a_drive_failure_after_the_commit_keeps_the_merge_and_is_reported) {
    write_note(1, "one");
    PushRefused refusing(account_);
    const auto merged = merge_through(refusing);
    // The result is good although nothing could be pushed: by then the switch is committed and is
    // not rolled back. The new binding and device(7) stay, and the outbox keeps the seeds.
    ASSERT_TRUE(merged) << merged.error().debug();
    ASSERT_TRUE(merged->failure);
    EXPECT_TRUE(merged->failure->is<relay::DriveError::Relay>()) << merged->failure->debug();
    EXPECT_TRUE(ok(backup::load(conn())));
    ASSERT_TRUE(slot_);
    EXPECT_EQ(slot_->clock().device(), device(7));
    EXPECT_GE(ok(store::outbox::len(conn())), 1u) << "the seeds wait for the next pass";
}

TEST_F(MergeIntoAccount, the_catch_up_lends_the_writer_between_pages_and_pushes_and_a_note_saved_then_goes_out) {
    for (int n = 1; n <= 4; ++n) write_note(n, "local " + std::to_string(n));
    account_holds({account_note(50, "there 50", kNowMs - 5'000), account_note(51, "there 51", kNowMs - 4'000),
                   account_note(52, "there 52", kNowMs - 3'000), account_note(53, "there 53", kNowMs - 2'000)});
    merge::Rebind small = rebind(account_);
    // Two ops to a page and one to a push make the four account notes and four local ones take
    // several rounds, which gives many points for a lend. The 64 passes are a bound high enough
    // not to cut the catch-up short.
    small.options.page = 2;
    small.options.batch = 1;
    small.drive_passes = 64;
    // The merge is run in its two halves here because the slot is empty until the switch fills it,
    // and the lend callback can be set only on a slot that holds an engine.
    auto switched = merge::switch_into_account(slot_, conn(), cell_, small, {}, whole::kNow);
    ASSERT_TRUE(switched) << switched.error().debug();
    ASSERT_TRUE(slot_);
    int lends = 0;
    int inside_a_transaction = 0;
    slot_->set_writer_lend([&](const std::function<void()>& work) {
        ++lends;
        // Outside autocommit a transaction is open, and a write made during the lend would become
        // part of it. The count must stay at zero.
        if (!conn().is_autocommit()) ++inside_a_transaction;
        // A page write that comes in while the writer is lent.
        if (lends == 1) write_note(60, "saved meanwhile", kNowMs - 1'000);
        // The callback has to run the work it is handed. On the first lend the note is stored
        // before that work starts.
        work();
    });
    merge::catch_up_after_switch(*switched, *slot_, conn(), cell_, small, whole::kNow);
    const merge::MergeReport& report = switched->report;
    EXPECT_FALSE(report.failure) << report.failure->debug();
    ASSERT_TRUE(report.driven);
    EXPECT_TRUE(report.driven->caught_up);
    EXPECT_GT(report.driven->passes, 2u) << "pages of two make several passes";
    EXPECT_GE(lends, static_cast<int>(report.driven->passes)) << "a lend between passes and around each push";
    EXPECT_EQ(inside_a_transaction, 0) << "the writer is lent only outside a transaction";
    EXPECT_EQ(ok(store::outbox::len(conn())), 0u) << "the note saved in a lend went out too";
    // An empty outbox alone does not show that note 60 arrived, so the log is searched for an op
    // on it from device(7).
    bool saved_reached = false;
    for (const auto& entry : fake_.log(fixture_account().text())) {
        const std::vector<relay::SealedOp> one{entry.op};
        auto opened = relay::open_ops(account_key(), one);
        if (opened && opened->front().device == device(7) && opened->front().record == rid(60)) saved_reached = true;
    }
    EXPECT_TRUE(saved_reached);
    for (int n = 50; n <= 53; ++n) EXPECT_EQ(text_of(n), "there " + std::to_string(n));
    EXPECT_EQ(text_of(60), "saved meanwhile");
}

// A merge into an account that holds data is a join: the notebook holds only
// part of the account until it has read the log to its end, and a stop
// after some of its pages leaves the mark for the passes after a restart.
TEST_F(MergeIntoAccount, into_an_account_that_holds_data_it_stays_joining_until_a_pass_reads_the_log_to_its_end) {
    write_note(1, "local");
    account_holds({account_note(50, "there 50", kNowMs - 5'000), account_note(51, "there 51", kNowMs - 4'000),
                   account_note(52, "there 52", kNowMs - 3'000), account_note(53, "there 53", kNowMs - 2'000)});
    merge::Rebind small = rebind(account_);
    small.options.page = 2;
    small.drive_passes = 1;  // the catch-up stopped after its first page
    auto switched = merge::switch_into_account(slot_, conn(), cell_, small, {}, whole::kNow);
    ASSERT_TRUE(switched) << switched.error().debug();
    // The mark is already there before the catch-up has read anything, so a stop right after the
    // switch cannot pass for a complete notebook.
    EXPECT_TRUE(ok(store::cursor::joining(conn()))) << "marked in the switch's own commit";
    ASSERT_TRUE(slot_);
    merge::catch_up_after_switch(*switched, *slot_, conn(), cell_, small, whole::kNow);
    // Running out of passes is not a failure: `driven` is filled in, with caught_up false.
    ASSERT_TRUE(switched->report.driven) << (switched->report.failure ? switched->report.failure->debug() : "");
    ASSERT_FALSE(switched->report.driven->caught_up);
    // Both must hold together: the cursor has moved on, and the mark is still set, because a page
    // of two cannot cover the four notes.
    EXPECT_FALSE(ok(store::cursor::load(conn()))->cursor.empty()) << "a page was read";
    EXPECT_TRUE(ok(store::cursor::joining(conn()))) << "a page of the log is not the account";

    // An ordinary drive, as after a restart, finishes the join; the merge code is not needed for
    // it. Reaching the end of the log clears the mark.
    const auto driven = relay::drive_until_caught_up(*slot_, conn(), account_, account_key(), whole::kNow, small.options, 64);
    ASSERT_TRUE(driven) << driven.error().debug();
    ASSERT_TRUE(driven->caught_up);
    EXPECT_FALSE(ok(store::cursor::joining(conn())));
    for (int n = 50; n <= 53; ++n) EXPECT_EQ(text_of(n), "there " + std::to_string(n));
}

TEST_F(MergeIntoAccount, into_an_empty_account_nothing_is_joined) {
    write_note(1, "local");
    auto switched = merge::switch_into_account(slot_, conn(), cell_, rebind(account_), {}, whole::kNow);
    ASSERT_TRUE(switched) << switched.error().debug();
    // No catch-up has run yet, so the mark was never set in the switch, as opposed to set and then
    // cleared. An empty account has nothing the notebook could be missing.
    EXPECT_FALSE(ok(store::cursor::joining(conn())));
}

}  // namespace
}  // namespace quorvane_sync::testing
