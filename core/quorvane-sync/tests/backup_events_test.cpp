// The account events this device sends: announced once per device through
// the real registration, owed and posted one per call, dropped after a week,
// stopped by a relay without events until the next check; the join note, the
// event label, seeding the watch, this device's own recovery wraps, and the
// bookkeeping a recovery-code regeneration leaves through the engine's notes.
#include <gtest/gtest.h>

#include "notices_fixture.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_sync/backup/account_notes.hpp"
#include "quorvane_sync/backup/events.hpp"
#include "quorvane_sync/backup/newest_recovery.hpp"
#include "quorvane_sync/backup/recovery.hpp"
#include "quorvane_sync/relay/pass.hpp"

namespace quorvane_sync::testing {
namespace {

namespace notices = backup::notices;
using quorvane_storage::domain::Timestamp;
using Bytes = std::vector<std::uint8_t>;

// An account other than the fixture's, for notes that must not shape this account's announcement.
const AccountId kElsewhere = *AccountId::parse("7F1C2B3A-0000-4000-8000-0000000000B2");

// Works at both ends of the sending: posted() reads what reached the relay, owed() what still
// waits in the notebook. An event moves from the second to the first when it is posted.
class AccountEventSending : public NoticesOnRelay {
protected:
    // Each sealed event is opened with the account key. One that does not open fails the test and
    // is left out of the list, so a size check after it fails too.
    std::vector<AccountEvent> posted() {
        std::vector<AccountEvent> out;
        for (const auto& sealed : relay.posted_events(fixture_account().text())) {
            auto event = crypto::event::open_account_event(account_key(), sealed);
            EXPECT_TRUE(event);
            if (event) out.push_back(*event);
        }
        return out;
    }
    // A missing table reads as nothing owed. Rowid order is the order in which the rows were
    // added, which the tests rely on to name the oldest.
    std::vector<AccountEvent> owed() {
        std::vector<AccountEvent> out;
        if (!ok(store::schema::table_exists(conn(), "backup_event_owed"))) return out;
        auto stmt = *quorvane_storage::Statement::prepare(conn(), "SELECT sealed FROM backup_event_owed ORDER BY rowid");
        while (*stmt.step()) {
            // The first star takes the read's result and the second the optional inside it, so a
            // NULL sealed column is not provided for here.
            auto event = crypto::event::open_account_event(account_key(), **stmt.row().optional_bytes(0));
            EXPECT_TRUE(event);
            if (event) out.push_back(*event);
        }
        return out;
    }
    // Different n give different keys and times, for example n = 2 gives a time of 1002, so a test
    // can tell by the key which event was posted.
    AccountEvent event_of(std::uint8_t n, std::string label = "") {
        AccountEvent event;
        event.key = NoticeKey{n};
        event.label = std::move(label);
        event.at = 1'000 + n;
        return event;
    }
    // announce_in inside a write transaction, as the registration runs it.
    std::optional<AccountId> announce(std::optional<AccountId> signed_in, std::int64_t now_ms = kStartMs) {
        // Returns the account when an announcement was made, and nothing when the device had
        // already announced itself.
        return ok(quorvane_storage::write(conn(), [&](quorvane_storage::Connection& inside) {
            return notices::announce_in(inside, fixture_device(), signed_in, account_key(), "", now_ms);
        }));
    }
    void post_one(std::int64_t now_ms) { notices::post_one(engine(), conn(), hooked, fixture_account(), now_ms); }
};

TEST_F(AccountEventSending, the_first_registration_announces_this_device_once_and_seeds_the_watch) {
    // Device 2 joins before the registration, so the watch seeded there already counts its wrap as
    // seen.
    join(2);
    ok(notices::set_event_label(conn(), std::string(70, 'x')));
    const Timestamp at{std::chrono::milliseconds{kStartMs}};
    ASSERT_TRUE(relay::register_this_device_at(engine(), conn(), hooked, account_key(), "desk", at));
    // Forgetting the relay device makes the second registration start over at the relay; the
    // announcement must still not be repeated.
    ASSERT_TRUE(relay::forget_relay_device(conn()));
    ASSERT_TRUE(relay::register_this_device_at(engine(), conn(), hooked, account_key(), "desk", at));

    const auto events = posted();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, EventKind::Joined);
    EXPECT_EQ(events[0].key, crypto::keyset::WrapId::for_device(fixture_device()).bytes);
    // The stored label has 70 bytes and is announced with 64. It also wins over "desk", the name
    // given to the registration.
    EXPECT_EQ(events[0].label, std::string(64, 'x'));
    EXPECT_EQ(events[0].at, static_cast<std::uint64_t>(kStartMs));
    EXPECT_FALSE(events[0].session);
    // The registration posted the event as well as owing it, so nothing is left waiting.
    EXPECT_TRUE(owed().empty());
    const auto watch = ok(notices::watch(conn(), fixture_account().text()));
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->seen_wraps.size(), 2u);  // this device and device 2: no notice for them
    EXPECT_TRUE(check(kStartMs + 2 * kHour).notices.empty());
}

TEST_F(AccountEventSending, one_call_posts_the_oldest_owed_event_and_a_week_old_one_is_dropped) {
    ok(notices::owe(conn(), fixture_account(), account_key(), event_of(1), kStartMs));
    ok(notices::owe(conn(), fixture_account(), account_key(), event_of(1), kStartMs + 5));  // the same: one row
    ok(notices::owe(conn(), fixture_account(), account_key(), event_of(2), kStartMs + 1));
    EXPECT_EQ(owed().size(), 2u);
    // Two events are owed and one call sends one of them: event 1, which was owed first.
    post_one(kStartMs + 10);
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].key, NoticeKey{1});
    EXPECT_EQ(owed().size(), 1u);

    // Exactly a week is still posted; a millisecond more is dropped unposted.
    post_one(kStartMs + 1 + notices::kOwedLifetimeMs);
    EXPECT_EQ(posted().size(), 2u);
    // Event 3 is owed from kStartMs, one millisecond earlier than event 2 was. At the same moment
    // of posting it is therefore a week and a millisecond old, and its row goes without a post.
    ok(notices::owe(conn(), fixture_account(), account_key(), event_of(3), kStartMs));
    post_one(kStartMs + 1 + notices::kOwedLifetimeMs);
    EXPECT_EQ(posted().size(), 2u);
    EXPECT_TRUE(owed().empty());
}

TEST_F(AccountEventSending, a_relay_without_events_stops_posting_until_the_next_check) {
    auto limits = relay.limits(fixture_account().text());
    limits.events = false;
    relay.set_limits(fixture_account().text(), limits);
    ok(notices::owe(conn(), fixture_account(), account_key(), event_of(1), kStartMs));
    // The relay turns the post away: the engine remembers that events are unsupported, and the
    // event stays owed for a later try.
    post_one(kStartMs);
    EXPECT_TRUE(engine().events_unsupported());
    EXPECT_EQ(owed().size(), 1u);

    // The relay takes events again, but the engine does not learn of it by itself; its flag stands
    // until a check runs.
    limits.events = true;
    relay.set_limits(fixture_account().text(), limits);
    // The count of attempts is compared, not the events that arrived, because a refused attempt
    // would leave the relay's list unchanged too.
    const int posts = hooked.posts;
    post_one(kStartMs + 1);
    EXPECT_EQ(hooked.posts, posts);  // not even tried
    check(kStartMs + 2);
    EXPECT_FALSE(engine().events_unsupported());
    post_one(kStartMs + 3);
    EXPECT_EQ(posted().size(), 1u);
    EXPECT_TRUE(owed().empty());
}

TEST_F(AccountEventSending, a_successful_sync_pass_posts_one_owed_event) {
    const Timestamp at{std::chrono::milliseconds{kStartMs}};
    // The pass needs a registered device, which is read back from the notebook below.
    ASSERT_TRUE(relay::register_this_device_at(engine(), conn(), hooked, account_key(), "desk", at));
    ok(notices::owe(conn(), fixture_account(), account_key(), event_of(1), kStartMs));
    ok(notices::owe(conn(), fixture_account(), account_key(), event_of(2), kStartMs + 1));
    // Registering may already have posted this device's own announcement, so the pass is measured
    // against the count before it.
    const auto before = posted().size();
    relay::PassOptions options;
    options.label = "desk";
    const auto device = *ok(relay::this_device(conn()));
    const auto pass = relay::sync_once(engine(), conn(), hooked, account_key(), device, at, options);
    ASSERT_TRUE(pass) << pass.error().debug();
    ASSERT_EQ(posted().size(), before + 1);
    // The pass sent the older of the two owed events and left the other for a later pass.
    EXPECT_EQ(posted().back().key, NoticeKey{1});
}

TEST_F(AccountEventSending, the_join_note_shapes_the_announcement) {
    const relay::PairSessionId session{5, 6, 7};
    struct Case {
        const char* what;
        std::function<void()> note;
        EventKind kind;
        // The pairing session the announcement must carry, or none.
        std::optional<relay::PairSessionId> session;
        // Whether the watch written before the note is still there after the announcement; merging
        // back keeps it, joining loses it.
        bool keeps_watch;
    };
    const Case cases[] = {
        {"no note", [] {}, EventKind::Joined, std::nullopt, false},
        {"paired", [&] { ok(notices::note_pairing(conn(), fixture_account(), session)); }, EventKind::Joined, session,
         false},
        {"a note for another account", [&] { ok(notices::note_pairing(conn(), kElsewhere, session)); },
         EventKind::Joined, std::nullopt, false},
        {"paired, then merged back",
         [&] {
             // The pairing is noted first and the merge second, for the same account: the merge
             // note changes the kind of event and keeps the session.
             ok(notices::note_pairing(conn(), fixture_account(), session));
             ok(notices::note_merge(conn(), fixture_account(), true));
         },
         EventKind::MergedBack, session, true},
        {"merged back after pairing elsewhere",
         [&] {
             // Here the pairing was with another account, so the merge note replaces it and its
             // session must not leak into this account's event.
             ok(notices::note_pairing(conn(), kElsewhere, session));
             ok(notices::note_merge(conn(), fixture_account(), true));
         },
         EventKind::MergedBack, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one notebook, and without this the device would count as already
        // announced from the second case on.
        exec("DELETE FROM backup_announced");
        // The owed table may not exist yet in the first case, and a DELETE on a missing table
        // fails.
        if (ok(store::schema::table_exists(conn(), "backup_event_owed"))) exec("DELETE FROM backup_event_owed");
        check(kStartMs);  // a watch to keep or lose
        c.note();
        EXPECT_EQ(announce(fixture_account()), fixture_account());
        const auto events = owed();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, c.kind);
        EXPECT_EQ(events[0].session, c.session);
        EXPECT_FALSE(ok(notices::read_join_note(conn())));  // consumed whatever its account
        EXPECT_EQ(ok(notices::watch(conn(), fixture_account().text())).has_value(), c.keeps_watch);
        EXPECT_EQ(announce(fixture_account()), std::nullopt);  // once per device
        EXPECT_EQ(owed().size(), 1u);
    }
    EXPECT_EQ(announce(std::nullopt), std::nullopt);
}

TEST_F(AccountEventSending, the_event_label_is_cut_to_64_bytes_on_a_character_boundary) {
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        std::string label;
    };
    // One character of two bytes in UTF-8. After 63 bytes of 'c' it fills bytes 64 and 65, so a
    // plain cut at 64 would leave half a character; the label ends at 63 instead.
    const std::string e_acute = "\xc3\xa9";
    const Case cases[] = {
        {"nothing stored", std::nullopt, "fallback"},
        {"70 ASCII bytes", std::string(70, 'a'), std::string(64, 'a')},
        {"64 bytes exactly", std::string(64, 'b'), std::string(64, 'b')},
        {"a character across byte 64", std::string(63, 'c') + e_acute, std::string(63, 'c')},
        {"empty", std::string(), std::string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case with nothing stored has to come first, since the label of an earlier case would
        // stay in the notebook. A stored empty label is a label too and does not give way to the
        // fallback.
        if (c.stored) ok(notices::set_event_label(conn(), *c.stored));
        EXPECT_EQ(ok(notices::event_label(conn(), "fallback")), c.label);
    }
}

TEST_F(AccountEventSending, seeding_writes_the_baseline_only_without_a_watch_and_with_a_keyset) {
    const auto seeded = [&] { return ok(notices::watch(conn(), fixture_account().text())); };
    // The fetch succeeds but finds no keyset, so there is nothing to take a baseline from and no
    // watch may be written.
    hooked.on_fetch_keyset = [] { return relay::RelayResult<std::optional<relay::SealedKeyset>>(std::optional<relay::SealedKeyset>{}); };
    notices::seed_watch(conn(), hooked, fixture_account(), kStartMs);
    EXPECT_FALSE(seeded());
    // Without the hook the fetch reaches the relay, which does hold a keyset.
    hooked.on_fetch_keyset = nullptr;
    notices::seed_watch(conn(), hooked, fixture_account(), kStartMs);
    ASSERT_TRUE(seeded());
    EXPECT_EQ(seeded()->since_ms, kStartMs);
    join(2);
    // A watch exists now, so this seeding changes nothing: the start time stays and device 2 is
    // not slipped in as already seen. It can still raise a notice.
    notices::seed_watch(conn(), hooked, fixture_account(), kStartMs + 1);
    EXPECT_EQ(seeded()->since_ms, kStartMs);
    EXPECT_EQ(seeded()->seen_wraps.size(), 1u);
}

TEST_F(AccountEventSending, own_recovery_wraps_keep_the_newest_32_digests_newest_last) {
    // Digests are added to a watch that exists; this call must not create one.
    notices::saw_own_recovery(conn(), fixture_account(), std::vector<Bytes>{Bytes(48, 1)});  // no watch: nothing
    EXPECT_FALSE(ok(notices::watch(conn(), fixture_account().text())));
    check(kStartMs);
    std::vector<Bytes> wraps;
    // Each wrap is filled with its own number, so the 40 digests differ.
    for (int n = 0; n < 40; ++n) wraps.push_back(Bytes(48, static_cast<std::uint8_t>(n)));
    notices::saw_own_recovery(conn(), fixture_account(), wraps);
    const auto seen = ok(notices::watch(conn(), fixture_account().text()))->seen_recovery;
    ASSERT_EQ(seen.size(), notices::kSeenRecoveryKept);
    // Of 40 wraps the last 32 are kept, so the first 40 - 32 = 8 have dropped out: seen[0] belongs
    // to wraps[8] and seen[31] to wraps[39].
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], notices::recovery_digest(wraps[8 + i])) << i;
}

TEST_F(AccountEventSending, a_regenerated_code_is_kept_announced_and_raises_no_notice_here) {
    // Writes the watch first, so that the check at the end has a baseline against which a changed
    // recovery wrap could show.
    check(kStartMs);
    // A copy of the wrap in force before the new code; it must turn up later as the earlier one.
    const Bytes before = keyset.recovery_wrap;
    notices::EngineNotes notes(engine());
    const backup::recovery::SyncContext context{fixture_device(), cell};
    const auto code = backup::recovery::regenerate_recovery(context, conn(), hooked, notes, fixture_account(),
                                                            account_key(), device_key, counting32(0x90));
    ASSERT_TRUE(code) << code.error().debug();
    // Read back from the relay, so the kept wrap and the event are compared with what the account
    // really holds now.
    const auto stored = *crypto::keyset::Keyset::decode(relay.keyset(fixture_account().text())->body);

    const auto kept = backup::newest_recovery::kept_newest_recovery(conn(), account_key(), fixture_account().text());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->newest, stored.recovery_wrap);
    EXPECT_EQ(kept->earlier, std::vector<Bytes>{before});
    const auto events = posted();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, EventKind::RecoveryReplaced);
    EXPECT_EQ(events[0].key, notices::recovery_digest(stored.recovery_wrap));
    // The recovery wrap has changed since the first check, yet this device made the change itself,
    // so neither a notice nor a stored row may come of it.
    EXPECT_TRUE(check(kStartMs + 2 * kHour).notices.empty());
    EXPECT_TRUE(stored_rows().empty());
}

}  // namespace
}  // namespace quorvane_sync::testing
