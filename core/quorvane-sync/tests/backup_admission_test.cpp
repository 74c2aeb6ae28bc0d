/*
 * Checks which sessions may use a notebook's backup and what the account binding stores. The
 * binding, the session, the traces of earlier syncs and the relay-behind mark together decide
 * whether a call goes through or comes back with a BackupRefusal. Cases of one test share a
 * database, so the table-driven tests drop the tables between cases, a missing table being one of
 * the states under test. The later tests follow the binding row itself: how it is created,
 * replaced, masked and stamped after a backup.
 */
#include "quorvane_sync/backup/admission.hpp"

#include <chrono>
#include <functional>

#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

using backup::BackupRefusal;
using backup::BoundBy;
using backup::Session;
using backup::SessionCell;

const char* const kAccountA = "0A000000-0000-4000-8000-00000000000A";
const char* const kAccountB = "0B000000-0000-4000-8000-00000000000B";

// The provider has a capital and spaces around it and the address has mixed case on purpose, so
// that the stored "apple" and the lower-case domain show the clean-up done on the way in. The id
// must parse, as the result is opened unchecked.
Session in_account(const char* id, std::optional<std::string> email = std::string("Anna@Example.com")) {
    return Session::signed_in(*AccountId::parse(id), " Apple ", std::move(email));
}

quorvane_storage::domain::Timestamp bind_time() {
    return quorvane_storage::domain::Timestamp{std::chrono::seconds(1'700'000'000)};
}

// None means the error is of another sort than a refusal, for example a corrupt row.
std::optional<BackupRefusal> refusal_of(const SyncError& error) {
    const auto* refused = error.get_if<SyncError::NotBackupAccount>();
    if (!refused) return std::nullopt;
    return refused->refusal;
}

// Gives none for success and the reason for a refusal. Another error also gives none, but fails
// the test first; otherwise a storage error would pass for an admission in the cases that expect
// one.
template <class T>
std::optional<BackupRefusal> refused_with(const quorvane_support::Result<T, SyncError>& result) {
    if (result) return std::nullopt;
    auto why = refusal_of(result.error());
    if (!why) ADD_FAILURE() << "not a refusal: " << result.error().debug();
    return why;
}

// conn and exec are public here because the case lambdas reach them through a reference to the
// fixture, from outside its own members.
class BackupAdmission : public NotebookFile {
public:
    using NotebookFile::conn;
    using NotebookFile::exec;
    void bind_to(const char* account) { ok(backup::bind(conn(), in_account(account), BoundBy::Enrolled, bind_time())); }
    // The identity is number 7, which the retirement cases of the history test have to match or
    // miss.
    void install() {
        ok(store::schema::create(conn()));
        ok(store::cursor::install(conn(), uuid_text(7)));
    }
    // A note made here and queued, with its metadata row.
    void made_here(int record, bool queued) {
        // A metadata row without an op in the outbox is what a record from elsewhere looks like,
        // so queued = false plays that part.
        RecordMeta meta = record_of(DocType::note(), record);
        ok(store::meta::save(conn(), meta));
        if (!queued) return;
        // Adding the record number gives each op its own clock, such as 5,001 for record 1. A
        // deletion without writes is enough, since what counts is that the record has a waiting
        // op.
        Op op{at_ms(5'000 + record), device(1), rid(record), DocType::note(), true, {}};
        ok(store::outbox::enqueue(conn(), op, bind_time()));
    }
    // A relay device id on an otherwise fresh identity is enough to count as having synced before.
    void give_history() {
        install();
        ok(store::cursor::set_relay_device(conn(), "relay-device-1"));
    }
};

TEST_F(BackupAdmission, admission_follows_the_binding_the_session_the_history_and_the_mark) {
    struct Case {
        const char* what;
        const char* bound_to;  // none: no binding
        Session session;
        bool history;
        bool relay_behind;
        std::optional<BackupRefusal> refusal;
    };
    // A default Session means nobody has said who is signed in, which is not the same as signed
    // out. Unbound, it is admitted even with a history; bound, it is refused as SessionUnknown. An
    // account on an unbound notebook passes without history and is Unproven with one. The mark
    // refuses even the bound account, and also the unbound notebook that would otherwise pass.
    const Case cases[] = {
        {"unbound, signed in, never synced", nullptr, in_account(kAccountA), false, false, std::nullopt},
        {"unbound, signed in, synced before", nullptr, in_account(kAccountA), true, false, BackupRefusal::Unproven},
        {"unbound, signed out", nullptr, Session::signed_out(), false, false, BackupRefusal::SignedOut},
        {"unbound, not said", nullptr, Session{}, true, false, std::nullopt},
        {"bound, not said", kAccountA, Session{}, false, false, BackupRefusal::SessionUnknown},
        {"bound, signed out", kAccountA, Session::signed_out(), false, false, BackupRefusal::SignedOut},
        {"bound, another account", kAccountA, in_account(kAccountB), true, false, BackupRefusal::OtherAccount},
        {"bound, its account", kAccountA, in_account(kAccountA), true, false, std::nullopt},
        {"bound, its account, relay behind", kAccountA, in_account(kAccountA), true, true, BackupRefusal::RelayBehind},
        {"unbound, not said, relay behind", nullptr, Session{}, false, true, BackupRefusal::RelayBehind},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Dropping is the reset: no backup_account table means no binding, no sync tables mean no
        // history, and no backup_relay_behind table means no mark.
        exec("DROP TABLE IF EXISTS backup_account; DROP TABLE IF EXISTS sync_state; DROP TABLE IF EXISTS "
             "sync_record_meta; DROP TABLE IF EXISTS sync_outbox; DROP TABLE IF EXISTS sync_conflict; DROP TABLE "
             "IF EXISTS sync_keyset; DROP TABLE IF EXISTS backup_relay_behind;");
        if (c.bound_to) bind_to(c.bound_to);
        if (c.history) give_history();
        if (c.relay_behind) ok(backup::mark_relay_behind(conn()));
        SessionCell cell;
        cell.set(c.session);
        const auto admitted = backup::admit(conn(), cell);
        EXPECT_EQ(refused_with(admitted), c.refusal);
        // An admission carries the session it was judged on and the binding if there is one, so a
        // caller can go on with the same values that were checked.
        if (admitted) {
            EXPECT_EQ(admitted->session, c.session);
            EXPECT_EQ(admitted->binding.has_value(), c.bound_to != nullptr);
        }
        // guard must reach the same verdict as admit in each case.
        EXPECT_EQ(refused_with(backup::guard(conn(), cell)), c.refusal);
    }
}

TEST_F(BackupAdmission, bound_ignores_the_mark_and_guard_bound_wants_a_binding_once_signed_in) {
    bind_to(kAccountA);
    ok(backup::mark_relay_behind(conn()));
    // The mark is set, and admit would answer RelayBehind for this same account; bound looks at
    // the binding and the session alone.
    EXPECT_TRUE(backup::bound(conn(), in_account(kAccountA)));
    EXPECT_EQ(refused_with(backup::bound(conn(), in_account(kAccountB))), BackupRefusal::OtherAccount);
    EXPECT_EQ(refused_with(backup::bound(conn(), Session{})), BackupRefusal::SessionUnknown);
    EXPECT_EQ(refused_with(backup::bound(conn(), Session::signed_out())), BackupRefusal::SignedOut);

    // From here on the notebook is unbound and unmarked. A session not yet said still passes, but
    // a signed-in one now gets NoBackupAccount.
    exec("DROP TABLE backup_account");
    ok(backup::clear_relay_behind(conn()));
    EXPECT_FALSE(ok(backup::relay_behind(conn())));
    EXPECT_TRUE(backup::bound(conn(), Session{}));
    EXPECT_EQ(refused_with(backup::bound(conn(), Session::signed_out())), BackupRefusal::SignedOut);
    EXPECT_EQ(refused_with(backup::bound(conn(), in_account(kAccountA))), BackupRefusal::NoBackupAccount);

    SessionCell cell;
    // The new cell has not been told of a session, so it passes without a binding.
    EXPECT_TRUE(backup::guard_bound(conn(), cell));
    cell.set(in_account(kAccountA));
    // The two differ here: with no binding and no history, guard lets the signed-in account
    // through, while guard_bound asks for a binding.
    EXPECT_TRUE(backup::guard(conn(), cell));
    EXPECT_EQ(refused_with(backup::guard_bound(conn(), cell)), BackupRefusal::NoBackupAccount);
}

TEST_F(BackupAdmission, the_relay_behind_mark_is_set_once_and_cleared_by_dropping_it) {
    // Asked before the table exists, the answer is a plain no and not an error.
    EXPECT_FALSE(ok(backup::relay_behind(conn())));
    ok(backup::mark_relay_behind(conn()));
    ok(backup::mark_relay_behind(conn()));
    EXPECT_TRUE(ok(backup::relay_behind(conn())));
    EXPECT_EQ(integer("SELECT count(*) FROM backup_relay_behind"), 1);
    // Autocommit shows that marking left no transaction open on the connection.
    EXPECT_TRUE(conn().is_autocommit());
    ok(backup::clear_relay_behind(conn()));
    // Clearing removes the table itself, so its absence is looked up in sqlite_master.
    EXPECT_EQ(integer("SELECT count(*) FROM sqlite_master WHERE name = 'backup_relay_behind'"), 0);
}

TEST_F(BackupAdmission, sync_history_is_any_trace_of_the_relay_or_of_records_not_made_here) {
    struct Case {
        const char* what;
        std::function<void(BackupAdmission&)> arrange;
        bool history;
    };
    // Two kinds of trace count. One is state that comes from the relay: its device row, a cursor,
    // a snapshot generation, or a row noted as forgotten for this identity. The other is a record
    // with metadata but no waiting op. Tables or an identity alone prove nothing.
    const Case cases[] = {
        {"no sync tables", [](BackupAdmission&) {}, false},
        {"tables without identity", [](BackupAdmission& t) { ok(store::schema::create(t.conn())); }, false},
        {"fresh identity", [](BackupAdmission& t) { t.install(); }, false},
        {"a relay row", [](BackupAdmission& t) { t.give_history(); }, true},
        {"a cursor",
         [](BackupAdmission& t) {
             t.install();
             ok(store::cursor::set_cursor(t.conn(), "1:4"));
         },
         true},
        {"a snapshot generation",
         [](BackupAdmission& t) {
             t.install();
             ok(store::cursor::set_snapshot(t.conn(), 2, 0));
         },
         true},
        {"a relay row forgotten at retirement",
         [](BackupAdmission& t) {
             t.install();
             // The row names identity 7, the one installed above, so it speaks for this notebook.
             // The next case writes the same row for identity 8, and it is ignored.
             t.exec("CREATE TABLE backup_sync_identity (deviceID TEXT PRIMARY KEY NOT NULL, retired INTEGER NOT "
                    "NULL DEFAULT 0, relayRowForgotten INTEGER NOT NULL DEFAULT 0);"
                    "INSERT INTO backup_sync_identity VALUES ('" + uuid_text(7) + "', 1, 1);");
         },
         true},
        {"another identity's forgotten row",
         [](BackupAdmission& t) {
             t.install();
             t.exec("CREATE TABLE backup_sync_identity (deviceID TEXT PRIMARY KEY NOT NULL, retired INTEGER NOT "
                    "NULL DEFAULT 0, relayRowForgotten INTEGER NOT NULL DEFAULT 0);"
                    "INSERT INTO backup_sync_identity VALUES ('" + uuid_text(8) + "', 1, 1);");
         },
         false},
        {"every record waits in the outbox",
         [](BackupAdmission& t) {
             t.install();
             t.made_here(1, true);
             t.made_here(2, true);
         },
         false},
        {"one record was never queued here",
         [](BackupAdmission& t) {
             t.install();
             t.made_here(1, true);
             t.made_here(2, true);
             t.made_here(3, false);
             // A second op for record 1 brings the outbox to three ops for three records, while
             // record 3 still has none. Comparing totals would miss it, so the check has to go
             // record by record.
             Op extra{at_ms(9'000), device(1), rid(1), DocType::note(), true, {}};
             ok(store::outbox::enqueue(t.conn(), extra, bind_time()));
         },
         true},
        {"every record waits, over more than one page",
         [](BackupAdmission& t) {
             t.install();
             // Enough records that the check has to read them in more than one page, all of them
             // waiting.
             for (int record = 1; record <= 1'100; ++record) t.made_here(record, true);
         },
         false},
        {"one record past the first page was never queued here",
         [](BackupAdmission& t) {
             t.install();
             for (int record = 1; record < 1'100; ++record) t.made_here(record, true);
             t.made_here(1'100, false);
             // Again the totals are made equal: 1,099 ops and this one against 1,100 records. The
             // one without an op is the last, so stopping after the first page would miss it. The
             // clock of 90,000 lies beyond the 6,099 reached by the loop.
             Op extra{at_ms(90'000), device(1), rid(1), DocType::note(), true, {}};
             ok(store::outbox::enqueue(t.conn(), extra, bind_time()));
         },
         true},
        {"more records than waiting ops",
         [](BackupAdmission& t) {
             t.install();
             t.made_here(1, true);
             t.made_here(2, false);
         },
         true},
        {"a partial set of tables", [](BackupAdmission& t) { t.exec("CREATE TABLE sync_state (x)"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // backup_sync_identity goes too, since two cases create it and the second CREATE TABLE
        // would fail on a table left by the first.
        exec("DROP TABLE IF EXISTS sync_state; DROP TABLE IF EXISTS sync_record_meta; DROP TABLE IF EXISTS "
             "sync_outbox; DROP TABLE IF EXISTS sync_conflict; DROP TABLE IF EXISTS sync_keyset; DROP TABLE IF "
             "EXISTS backup_sync_identity;");
        c.arrange(*this);
        // In the last case sync_state exists alone and without its columns. That reads as synced
        // before and not as an error or as no history.
        EXPECT_EQ(ok(backup::history(conn())), c.history ? backup::History::SyncedBefore : backup::History::None);
    }
}

TEST_F(BackupAdmission, masking_keeps_the_first_character_and_the_domain_only) {
    struct Case {
        const char* email;
        std::optional<std::string> mask;
    };
    const Case cases[] = {
        {"anna@Example.com.", "a\u2022\u2022\u2022@example.com"},
        {"  bob.smith@Mail.Example.ORG \t", "b\u2022\u2022\u2022@mail.example.org"},
        {"at@in@name@host.net", "a\u2022\u2022\u2022@host.net"},
        {"\u00e9lodie@example.fr", "\u00e9\u2022\u2022\u2022@example.fr"},
        {"\U0001F600x@example.com", "\U0001F600\u2022\u2022\u2022@example.com"},
        {"no-at-sign.example.com", std::nullopt},
        {"@example.com", std::nullopt},
        {"anna@", std::nullopt},
        {"anna@.", std::nullopt},
        {"x7k2m@PrivateRelay.AppleID.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        EXPECT_EQ(backup::account_label("google", std::string(c.email)).masked_email, c.mask);
    }
    EXPECT_EQ(backup::account_label("google", std::nullopt).masked_email, std::nullopt);
    // The provider is trimmed and lower-cased even when there is no address.
    EXPECT_EQ(backup::account_label("  GoOgle\n", std::nullopt).provider, "google");
}

TEST_F(BackupAdmission, a_binding_reads_back_as_written_and_starts_never_backed_up) {
    ok(backup::bind(conn(), in_account(kAccountA), BoundBy::Merged, bind_time()));
    const auto binding = ok(backup::load(conn()));
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->account.text(), kAccountA);
    EXPECT_EQ(binding->bound_by, BoundBy::Merged);
    EXPECT_EQ(binding->since, bind_time());
    EXPECT_EQ(binding->last_backed_up_ms, std::nullopt);
    EXPECT_EQ(binding->provider, "apple");
    // The kept character retains its case, although the domain does not.
    EXPECT_EQ(binding->masked_email, "A\u2022\u2022\u2022@example.com");

    // Stamps the first account's binding so that the next line has something to reset: binding
    // another account replaces the single row and starts again as not backed up.
    ok(backup::note_backed_up(conn(), 42, in_account(kAccountA)));
    ok(backup::bind(conn(), in_account(kAccountB), BoundBy::Replaced, bind_time()));
    EXPECT_EQ(ok(backup::load(conn()))->last_backed_up_ms, std::nullopt);
    EXPECT_EQ(integer("SELECT count(*) FROM backup_account"), 1);

    // Without an account there is nothing to bind, and the two refusals tell signed out from not
    // said. Both leave the second account's binding in place.
    EXPECT_EQ(refused_with(backup::bind(conn(), Session::signed_out(), BoundBy::Enrolled, bind_time())),
              BackupRefusal::SignedOut);
    EXPECT_EQ(refused_with(backup::bind(conn(), Session{}, BoundBy::Enrolled, bind_time())),
              BackupRefusal::SessionUnknown);
    EXPECT_EQ(ok(backup::load(conn()))->account.text(), kAccountB);
}

TEST_F(BackupAdmission, a_bound_by_word_in_another_case_is_not_recognised) {
    bind_to(kAccountA);
    // Written past the API, since bind stores its own spelling. Words are matched with their exact
    // case, and a mismatch is an error, not a missing binding.
    exec("UPDATE backup_account SET boundBy = 'Enrolled'");
    EXPECT_EQ(corrupt_text(failure(backup::load(conn()))), "backup_account.boundBy is not recognised");
    SessionCell cell;
    cell.set(in_account(kAccountA));
    // An unreadable binding also stops admission, even for the account it names. The plain check
    // is used because this is not a refusal, and refused_with would report a failure.
    EXPECT_FALSE(backup::admit(conn(), cell));
}

TEST_F(BackupAdmission, enrol_binds_the_first_signed_in_account_only) {
    // Unlike bind, enrol succeeds without an account and just writes nothing.
    ok(backup::enrol(conn(), Session{}, bind_time()));
    ok(backup::enrol(conn(), Session::signed_out(), bind_time()));
    EXPECT_FALSE(ok(backup::load(conn())));
    ok(backup::enrol(conn(), in_account(kAccountA), bind_time()));
    // Succeeds as well, but an existing binding is left alone, so the first account stays.
    ok(backup::enrol(conn(), in_account(kAccountB), bind_time()));
    const auto binding = ok(backup::load(conn()));
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->account.text(), kAccountA);
    EXPECT_EQ(binding->bound_by, BoundBy::Enrolled);
}

TEST_F(BackupAdmission, the_backed_up_stamp_is_the_bound_accounts_and_keeps_a_mask_it_is_not_told_again) {
    // Not an error: without a binding, or with a session that is not the bound account's, the call
    // reports that nothing was written.
    EXPECT_EQ(ok(backup::note_backed_up(conn(), 10, in_account(kAccountA))), backup::BackupNote::NothingWritten);
    bind_to(kAccountA);
    EXPECT_EQ(ok(backup::note_backed_up(conn(), 10, in_account(kAccountB))), backup::BackupNote::NothingWritten);
    EXPECT_EQ(ok(backup::note_backed_up(conn(), 10, Session::signed_out())), backup::BackupNote::NothingWritten);
    EXPECT_EQ(ok(backup::load(conn()))->last_backed_up_ms, std::nullopt);

    struct Step {
        const char* what;
        std::optional<std::string> email;
        std::int64_t at;
        std::optional<std::string> stored_mask;
    };
    // The steps run in order on one row, so the second and third show the mask left by the first.
    // A blank or absent address says nothing new and keeps it; an address that is given but cannot
    // be masked replaces it with none.
    const Step steps[] = {
        {"a new address", std::string("zed@Other.net"), 20, "z\u2022\u2022\u2022@other.net"},
        {"a blank address keeps it", std::string("  "), 30, "z\u2022\u2022\u2022@other.net"},
        {"no address keeps it", std::nullopt, 40, "z\u2022\u2022\u2022@other.net"},
        {"an address that masks to nothing clears it", std::string("no-at-sign"), 50, std::nullopt},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(ok(backup::note_backed_up(conn(), s.at, in_account(kAccountA, s.email))),
                  backup::BackupNote::Stamped);
        const auto binding = ok(backup::load(conn()));
        // The time moves on in each step, whether or not the mask changes.
        EXPECT_EQ(binding->last_backed_up_ms, s.at);
        EXPECT_EQ(binding->masked_email, s.stored_mask);
        EXPECT_EQ(binding->provider, "apple");
    }
}

}  // namespace
}  // namespace quorvane_sync::testing
