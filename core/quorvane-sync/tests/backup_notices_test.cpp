// The account notices check against the in-memory relay: the baseline, new
// device wraps with and without their joined events, replaced recovery
// codes, release groups, failed reads, the stored rows' decoding, dismissal,
// the notice key's text form and the recovery-code test.
#include <gtest/gtest.h>

#include <algorithm>

#include "notices_fixture.hpp"
#include "quorvane_sync/backup/events.hpp"
#include "quorvane_sync/backup/newest_recovery.hpp"

namespace quorvane_sync::testing {
namespace {

namespace notices = backup::notices;
using notices::NoticeKind;
using notices::RecoveryCodeTest;
using relay::DriveError;
using relay::RelayError;

// Adds nothing to the fixture. The cases pass the time to each check as a millisecond value, so
// hour and day limits are crossed without waiting, and a case can land exactly on a boundary.
class AccountNoticeCheck : public NoticesOnRelay {};

TEST_F(AccountNoticeCheck, the_first_check_writes_the_baseline_and_raises_nothing) {
    // Both devices are in the keyset before the first check, so they are taken as already known.
    join(2);
    join(3);
    const auto answered = check(kStartMs);
    EXPECT_TRUE(answered.notices.empty());
    EXPECT_FALSE(answered.recheck_at_ms);
    EXPECT_TRUE(stored_rows().empty());
    const auto watch = ok(notices::watch(conn(), fixture_account().text()));
    ASSERT_TRUE(watch);
    // The start of the watch is also the lower bound for event times later on.
    EXPECT_EQ(watch->since_ms, kStartMs);
    // Three wraps: this device's own and the two that joined.
    EXPECT_EQ(watch->seen_wraps.size(), 3u);
    EXPECT_EQ(watch->seen_recovery, std::vector<NoticeKey>{notices::recovery_digest(keyset.recovery_wrap)});
    // Nothing new: a second check raises nothing either.
    EXPECT_TRUE(check(kStartMs + 10).notices.empty());
}

TEST_F(AccountNoticeCheck, a_new_device_with_its_joined_event_shows_at_once_and_without_one_after_an_hour) {
    // The baseline has to come before the joins; a device already present at the first check
    // raises nothing.
    check(kStartMs);
    const auto labelled = join(2);
    post(EventKind::Joined, labelled, "Ana's laptop", kStartMs + 500);
    // Events that do not open under the account key are skipped unread.
    ASSERT_TRUE(account_relay.post_event(relay::Bytes(crypto::event::kSealedEventSize, 1)));
    // The event before this one has the right size and unreadable content, while this one is also
    // too short, so both ways of not opening are covered.
    ASSERT_TRUE(account_relay.post_event(relay::Bytes{1, 2, 3}));
    // No event is posted for this device, so its notice has to wait out the hour.
    const auto silent = join(3);
    const std::int64_t now = kStartMs + 1'000;
    const auto first = check(now);
    ASSERT_EQ(first.notices.size(), 1u);
    EXPECT_EQ(first.notices[0].key, labelled);
    EXPECT_EQ(first.notices[0].label, "Ana's laptop");
    // The event's own time is kept because it lies between the watch start and this check, at 500
    // ms of the 1,000.
    EXPECT_EQ(first.notices[0].at_ms, kStartMs + 500);
    EXPECT_EQ(first.notices[0].kind, NoticeKind::DeviceJoined);
    // The next check is due one hour after the silent device was first seen, which is this check,
    // not one hour after it joined.
    EXPECT_EQ(first.recheck_at_ms, now + kHour);

    // One millisecond short of the hour the silent device is still held back; at exactly the hour
    // it shows, so the limit is inclusive.
    EXPECT_EQ(keys_of(check(now + kHour - 1)), std::vector<NoticeKey>{labelled});
    const auto later = check(now + kHour);
    ASSERT_EQ(later.notices.size(), 2u);  // one first sight: in key order
    // Found by key, since notices of one first sight come in key order and not in the order the
    // devices joined.
    const auto it = std::ranges::find(later.notices, silent, &notices::AccountNotice::key);
    ASSERT_NE(it, later.notices.end());
    EXPECT_FALSE(it->label);
    EXPECT_FALSE(it->at_ms);
    EXPECT_FALSE(later.recheck_at_ms);
}

TEST_F(AccountNoticeCheck, an_event_time_is_clamped_between_the_watch_start_and_the_first_sight) {
    struct Case {
        const char* what;
        std::int64_t claimed;
        std::int64_t stored;
    };
    // With the watch starting at kStartMs and first sight 50,000 ms later, a claim 99,000 ms
    // before the start is stored as kStartMs, a claim 99,000 ms after first sight is stored as
    // kStartMs + 50,000, and a claim of kStartMs + 7 is kept.
    const std::int64_t seen_at = kStartMs + 50'000;
    const Case cases[] = {
        {"before the watch began", kStartMs - 99'000, kStartMs},
        {"after the notice was first seen", seen_at + 99'000, seen_at},
        {"in between", kStartMs + 7, kStartMs + 7},
    };
    check(kStartMs);
    int n = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives devices 11, 12 and 13. Each case needs a new one, because a repeated device would
        // already have a notice with its time stored.
        const auto key = join(++n);
        post(EventKind::Joined, key, "", c.claimed);
        const auto answered = check(seen_at);
        // Notices of the earlier cases are still showing, so the result cannot be taken by
        // position.
        const auto it = std::ranges::find(answered.notices, key, &notices::AccountNotice::key);
        ASSERT_NE(it, answered.notices.end());
        EXPECT_EQ(it->at_ms, c.stored);
        EXPECT_FALSE(it->label);  // an empty label is no label
    }
}

TEST_F(AccountNoticeCheck, a_device_that_leaves_and_comes_back_is_noticed_again_but_a_dismissed_one_never) {
    check(kStartMs);
    const auto key = join(2);
    post(EventKind::Joined, key, "desk", kStartMs + 1);
    ASSERT_EQ(keys_of(check(kStartMs + 2)), std::vector<NoticeKey>{key});
    EXPECT_EQ(ok(notices::dismiss_account_notice(engine(), conn(), fixture_account(), key)), notices::Dismissed::Removed);
    // The wrap is still in the keyset and its event was posted, yet the dismissed notice stays
    // away, both right after and hours later.
    EXPECT_TRUE(check(kStartMs + 3).notices.empty());
    EXPECT_TRUE(check(kStartMs + 3 * kHour).notices.empty());

    // Out of the keyset, then back.
    auto without = keyset;
    std::erase_if(keyset.device_wraps, [&](const auto& w) { return w.id.bytes == key; });
    keyset.generation += 1;
    put_keyset();
    // This check must run while the wrap is absent. If the wrap left and returned between two
    // checks, the keyset would look unchanged to them.
    check(kStartMs + 4 * kHour);
    keyset.device_wraps = without.device_wraps;
    keyset.generation += 1;
    put_keyset();
    // No second event is posted, and still the notice shows in the very check that sees the wrap
    // again.
    EXPECT_EQ(keys_of(check(kStartMs + 4 * kHour + 1)), std::vector<NoticeKey>{key});
}

TEST_F(AccountNoticeCheck, a_new_recovery_wrap_replaces_the_older_recovery_notice) {
    check(kStartMs);
    const auto first = replace_recovery(0x70);
    // The event makes the first notice show without waiting, so the case covers replacing a notice
    // that is already showing and not just a pending one.
    post(EventKind::RecoveryReplaced, first, "phone", kStartMs + 5);
    ASSERT_EQ(keys_of(check(kStartMs + 10)), std::vector<NoticeKey>{first});  // showing
    const auto second = replace_recovery(0x71);
    const auto answered = check(kStartMs + 20);
    EXPECT_TRUE(answered.notices.empty());  // the new one waits its hour, the old one is gone
    const auto stored = stored_rows();
    // A single row means the older recovery notice was deleted, not merely left out of the answer.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].key, second);
    EXPECT_EQ(stored[0].kind, NoticeKind::RecoveryReplaced);
    // The hour runs from the first sight of the second wrap at kStartMs + 20, not from the first
    // replacement.
    EXPECT_EQ(keys_of(check(kStartMs + 20 + kHour)), std::vector<NoticeKey>{second});
}

TEST_F(AccountNoticeCheck, this_devices_own_recovery_wrap_raises_no_notice_and_clears_a_pending_one) {
    check(kStartMs);
    replace_recovery(0x70);
    // No record is kept for this wrap, so the check treats it like one written by another device.
    check(kStartMs + 1);
    ASSERT_EQ(stored_rows().size(), 1u);  // pending
    // This device writes the next code and keeps it as its newest.
    const auto before = keyset.recovery_wrap;
    replace_recovery(0x72);
    // The record is what marks the wrap on the relay as this device's own. Without it the new wrap
    // would become pending just as the first one did.
    ok(backup::newest_recovery::keep_newest_recovery(conn(), account_key(), fixture_account().text(),
                                                     {keyset.recovery_wrap, {before}}));
    EXPECT_TRUE(check(kStartMs + 2).notices.empty());
    EXPECT_TRUE(stored_rows().empty());
    // Two hours is past the point where a pending notice would show, so the notice was not just
    // delayed.
    EXPECT_TRUE(check(kStartMs + 2 * kHour).notices.empty());
}

TEST_F(AccountNoticeCheck, one_release_and_the_one_device_it_let_in_raise_nothing_two_devices_both_show) {
    // The release and the joined events below carry this same session id, which is what ties the
    // devices to the release.
    const relay::PairSessionId session{1, 2, 3};
    for (const int devices : {1, 2}) {
        SCOPED_TRACE(devices);
        const AccountId account = fixture_account();
        ok(notices::forget_notices(conn(), account));
        // The fresh baseline takes in any device left in the keyset by the previous round, so only
        // this round's joins are new.
        check(kStartMs);
        ok(notices::note_release(conn(), account, session, kStartMs + 10));
        std::vector<NoticeKey> joined;
        for (int i = 0; i < devices; ++i) {
            // Yields 20 in the first round and 40 and 41 in the second, so no device is used
            // twice.
            joined.push_back(join(20 * devices + i));
            post(EventKind::Joined, joined.back(), "new", kStartMs + 20, session);
        }
        // Held back while the group's hour runs, even with events.
        const auto held = check(kStartMs + 30);
        EXPECT_TRUE(held.notices.empty());
        // The group's hour starts at the release, kStartMs + 10, and not at the check 20 ms later
        // that first saw the devices.
        EXPECT_EQ(held.recheck_at_ms, kStartMs + 10 + kHour);
        const auto decided = check(kStartMs + 10 + kHour);
        if (devices == 1) {
            // One release accounts for one device, so that join was expected. With two devices the
            // release cannot explain both, and both are shown.
            EXPECT_TRUE(decided.notices.empty());
            EXPECT_TRUE(stored_rows().empty());
        } else {
            std::ranges::sort(joined);  // one first sight: by key
            EXPECT_EQ(keys_of(decided), joined);
        }
        // The group is settled under either outcome, so nothing remains that would need another
        // check.
        EXPECT_FALSE(ok(notices::undecided_group(conn(), account.text())));
        EXPECT_FALSE(decided.recheck_at_ms);
    }
}

TEST_F(AccountNoticeCheck, a_due_group_whose_events_cannot_be_read_shows_at_the_48th_failed_check) {
    check(kStartMs);
    ok(notices::note_release(conn(), fixture_account(), relay::PairSessionId{9}, kStartMs));
    const auto key = join(2);
    // Only event reads fail. The keyset still arrives, so the checks can see the new device but
    // cannot tell whether it belongs to the release.
    hooked.on_events = [] { return relay::RelayResult<std::vector<relay::Bytes>>(quorvane_support::fail(RelayError::of(RelayError::Kind::Transport))); };
    const std::int64_t due = kStartMs + kHour;
    // Runs through each failure short of the limit, one millisecond apart; the check after the
    // loop is the one that reaches it.
    for (int failed = 1; failed < notices::kGiveUpAfterChecks; ++failed) {
        const auto answered = check(due + failed);
        ASSERT_TRUE(answered.notices.empty()) << failed;
        EXPECT_EQ(answered.recheck_at_ms, due + failed);  // a failed group asks again at once
    }
    // Read from the database, as the failure count and the time of the first failure have to last
    // from one check to the next.
    const auto group = ok(notices::undecided_group(conn(), fixture_account().text()));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->failed_checks, notices::kGiveUpAfterChecks - 1);
    // The loop starts at 1, so the first failed check ran at due + 1.
    EXPECT_EQ(group->first_failed_ms, due + 1);
    // Only 100 ms have passed since the group fell due, so it gives up on the number of failures
    // and not on elapsed time.
    EXPECT_EQ(keys_of(check(due + 100)), std::vector<NoticeKey>{key});
}

TEST_F(AccountNoticeCheck, an_unreadable_keyset_fails_the_check_unless_a_due_group_gives_up) {
    check(kStartMs);
    // The baseline check may have read events too, so the count is compared with this value
    // instead of zero.
    const int reads_before = hooked.event_reads;
    hooked.on_fetch_keyset = [] {
        return relay::RelayResult<std::optional<relay::SealedKeyset>>(
            quorvane_support::fail(RelayError::of(RelayError::Kind::Unavailable)));
    };
    const auto failed = try_check(kStartMs + 1);
    ASSERT_FALSE(failed);
    ASSERT_TRUE(failed.error().get_if<DriveError::Relay>());
    // The check ends at the failed keyset read and does not go on to the events.
    EXPECT_EQ(hooked.event_reads, reads_before);

    // A group a day into its failures gives up and shows what it held.
    ok(notices::create_per_account(conn()));
    ok(notices::note_release(conn(), fixture_account(), relay::PairSessionId{4}, kStartMs));
    // The row is written by hand because no check can discover a device while the keyset cannot be
    // read.
    ok(notices::put_row(conn(), fixture_account().text(),
                        notices::Row{std::nullopt, 1, std::nullopt, wrap_of(5), kStartMs, NoticeKind::DeviceJoined, false}));
    const std::int64_t due = kStartMs + kHour;
    ASSERT_FALSE(try_check(due));
    // The first failure at due starts the clock. One millisecond before the limit the check still
    // fails, and at due + kGiveUpAfterMs it answers. Only a few checks run, so elapsed time
    // decides here and not the failure count.
    ASSERT_FALSE(try_check(due + notices::kGiveUpAfterMs - 1));
    const auto gave_up = try_check(due + notices::kGiveUpAfterMs);
    ASSERT_TRUE(gave_up) << gave_up.error().debug();
    EXPECT_EQ(keys_of(*gave_up), std::vector<NoticeKey>{wrap_of(5)});
}

TEST_F(AccountNoticeCheck, a_relay_without_this_devices_wrap_fails_the_check_as_a_key_mismatch) {
    keyset.device_wraps.clear();
    keyset.generation += 1;
    put_keyset();
    const auto failed = try_check(kStartMs);
    ASSERT_FALSE(failed);
    // The relay answered normally, so the failure is a local refusal and not a relay error.
    const auto* local = failed.error().get_if<DriveError::Local>();
    ASSERT_TRUE(local);
    const auto* refused = local->error.get_if<SyncError::NotBackupAccount>();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->refusal, backup::BackupRefusal::KeyMismatch);
}

TEST_F(AccountNoticeCheck, damaged_notice_rows_fail_the_check_and_leave_it_unchanged) {
    struct Case {
        const char* what;
        const char* damage;
        const char* text;
    };
    // The text key has the wrong type as well as the wrong length and is reported with the same
    // message as the short blob.
    const Case cases[] = {
        {"kind 2", "UPDATE backup_notice SET kind = 2", "an account notice kind is not recognised"},
        {"a 15-byte key", "UPDATE backup_notice SET key = zeroblob(15)", "an account notice key is not 16 bytes"},
        {"a text key", "UPDATE backup_notice SET key = 'abc'", "an account notice key is not 16 bytes"},
    };
    check(kStartMs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ok(notices::forget_notices(conn(), fixture_account()));
        check(kStartMs);
        // The pointer difference is the case's index, so the devices are 40, 41 and 42. Earlier
        // ones stay in the keyset and belong to the new baseline, so each round needs its own.
        join(40 + static_cast<int>(&c - cases));
        // Stores the pending row first; otherwise the UPDATE would find nothing to damage.
        check(kStartMs + 1);
        exec(c.damage);
        const auto watch_before = *value("SELECT seen_wraps FROM backup_watch");
        // Two hours on, the pending row would be due to show. That it is still pending afterwards,
        // with seen_wraps unchanged, shows that the failed check left no partial update.
        const auto failed = try_check(kStartMs + 2 * kHour);
        ASSERT_FALSE(failed);
        const auto* local = failed.error().get_if<DriveError::Local>();
        ASSERT_TRUE(local);
        EXPECT_EQ(corrupt_text(local->error), c.text);
        EXPECT_EQ(*value("SELECT seen_wraps FROM backup_watch"), watch_before);
        EXPECT_EQ(integer("SELECT COUNT(*) FROM backup_notice WHERE state = 'pending'"), 1);
    }
}

TEST_F(AccountNoticeCheck, only_a_showing_notice_is_dismissed) {
    check(kStartMs);
    const auto key = join(2);
    check(kStartMs + 1);  // pending
    // A pending notice and a key with no notice at all get the same answer, and neither call
    // touches the stored row.
    EXPECT_EQ(ok(notices::dismiss_account_notice(engine(), conn(), fixture_account(), key)), notices::Dismissed::NoneShowing);
    EXPECT_EQ(ok(notices::dismiss_account_notice(engine(), conn(), fixture_account(), wrap_of(77))),
              notices::Dismissed::NoneShowing);
    EXPECT_EQ(stored_rows().size(), 1u);
    check(kStartMs + 1 + kHour);
    EXPECT_EQ(ok(notices::dismiss_account_notice(engine(), conn(), fixture_account(), key)), notices::Dismissed::Removed);
    EXPECT_TRUE(stored_rows().empty());
}

TEST_F(AccountNoticeCheck, forgetting_an_account_deletes_its_rows_in_every_notice_table) {
    check(kStartMs);
    join(2);
    check(kStartMs + 1);
    ok(notices::note_release(conn(), fixture_account(), relay::PairSessionId{7}, kStartMs));
    ok(notices::note_pairing(conn(), fixture_account(), relay::PairSessionId{8}));
    AccountEvent event;
    // The release, pairing and owed event go beyond what a check stores, so the counts below cover
    // more than the watch and notice rows.
    ok(notices::owe(conn(), fixture_account(), account_key(), event, kStartMs));
    ok(notices::forget_notices(conn(), fixture_account()));
    // The counts are not filtered by account, which works because this case writes rows for one
    // account only.
    for (const char* table : {"backup_watch", "backup_notice", "backup_join_note", "backup_event_owed",
                              "backup_release", "backup_release_group"}) {
        EXPECT_EQ(integer(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    }
}

TEST_F(AccountNoticeCheck, a_check_for_another_account_or_nobody_is_refused_before_the_relay) {
    struct Case {
        const char* what;
        backup::Session session;
        backup::BackupRefusal refusal;
    };
    // A default-made session is not the same as a signed-out one: the first gives SessionUnknown,
    // the second SignedOut.
    const Case cases[] = {
        {"another account", backup::Session::signed_in(*AccountId::parse("7F1C2B3A-0000-4000-8000-0000000000B2"), "apple", std::nullopt),
         backup::BackupRefusal::OtherAccount},
        {"signed out", backup::Session::signed_out(), backup::BackupRefusal::SignedOut},
        {"host has not said", backup::Session{}, backup::BackupRefusal::SessionUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cell->set(c.session);
        const auto failed = try_check(kStartMs);
        ASSERT_FALSE(failed);
        const auto* local = failed.error().get_if<DriveError::Local>();
        ASSERT_TRUE(local);
        ASSERT_TRUE(local->error.get_if<SyncError::NotBackupAccount>());
        EXPECT_EQ(local->error.get_if<SyncError::NotBackupAccount>()->refusal, c.refusal);
    }
    // Stays at zero over all three cases, so the session is looked at before the relay is used.
    EXPECT_EQ(hooked.calls, 0);
}

TEST(NoticeKeyText, keys_round_trip_and_anything_else_gives_nothing) {
    // Starts with 0x00 and 0x01 so that a dropped leading zero would show, and includes bytes with
    // letter digits for the test of upper and lower case.
    const backup::notices::NoticeKey key{0x00, 0x01, 0xAB, 0xFF, 0x10, 0x20, 0x30, 0x40,
                                         0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xCD};
    const std::string text = backup::notices::key_hex(key);
    EXPECT_EQ(text, "0001abff102030405060708090a0b0cd");
    EXPECT_EQ(backup::notices::key_from_hex(text), key);
    // Reading accepts upper case although key_hex writes lower case.
    EXPECT_EQ(backup::notices::key_from_hex("0001ABFF102030405060708090A0B0CD"), key);
    // In order: 31 digits, 33 digits, 32 characters ending in a non-hex letter, nothing, and a 0x
    // prefix that still makes 32 characters, so a length check alone would let it through.
    for (const char* bad : {"0001abff102030405060708090a0b0c", "0001abff102030405060708090a0b0cd0",
                            "0001abff102030405060708090a0b0cg", "", "0x01abff102030405060708090a0b0cd"}) {
        EXPECT_FALSE(backup::notices::key_from_hex(bad)) << bad;
    }
}

class RecoveryCodeCheck : public NoticesOnRelay {
protected:
    // The result has two layers: a RecoveryCodeTest is a verdict on the code, and a DriveError
    // means that no verdict was reached.
    quorvane_support::Result<RecoveryCodeTest, DriveError> test_code(const std::string& text) {
        return notices::test_recovery_code(engine(), conn(), hooked, fixture_account(), account_key(), device_key,
                                           text);
    }
};

TEST_F(RecoveryCodeCheck, a_code_is_tested_against_the_relays_keyset_without_writing) {
    const std::string good = created.code.format();
    std::string typo = good;
    // Picks a letter that differs from the one in place. A fixed replacement could match it and
    // leave the code unchanged.
    typo[5] = typo[5] == 'A' ? 'B' : 'A';
    const auto mistyped = test_code(typo);
    ASSERT_TRUE(mistyped);
    EXPECT_EQ(*mistyped, RecoveryCodeTest::Typo);
    // A mistyped code is recognised from its text alone, before the relay is asked.
    EXPECT_EQ(hooked.calls, 0);

    EXPECT_EQ(*test_code(good), RecoveryCodeTest::Works);
    replace_recovery(0x70);
    // The code is still well formed, but the relay now holds a wrap made for another code. That is
    // a verdict and not an error.
    EXPECT_EQ(*test_code(good), RecoveryCodeTest::DoesNotOpen);
    // Trying a code does not begin a notice watch, so not even its table is created.
    EXPECT_FALSE(ok(store::schema::table_exists(conn(), "backup_watch")));
}

TEST_F(RecoveryCodeCheck, no_keyset_answers_no_keyset_and_a_keyset_without_this_device_is_a_mismatch) {
    // The fetch succeeds with an empty optional: the relay answered that it has no keyset, which
    // differs from a failed read.
    hooked.on_fetch_keyset = [] { return relay::RelayResult<std::optional<relay::SealedKeyset>>(std::optional<relay::SealedKeyset>{}); };
    EXPECT_EQ(*test_code(created.code.format()), RecoveryCodeTest::NoKeyset);
    // With the hook removed, fetches reach the relay again, so the keyset put below is the one
    // that gets tested.
    hooked.on_fetch_keyset = nullptr;
    keyset.device_wraps.clear();
    keyset.generation += 1;
    put_keyset();
    const auto refused = test_code(created.code.format());
    // A missing keyset is a verdict, but a keyset that lacks this device's wrap is an error.
    ASSERT_FALSE(refused);
    ASSERT_TRUE(refused.error().get_if<DriveError::Local>());
}

}  // namespace
}  // namespace quorvane_sync::testing
