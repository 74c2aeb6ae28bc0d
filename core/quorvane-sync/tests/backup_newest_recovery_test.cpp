// The kept newest recovery record on a real notebook, and putting the
// newest wrap back into a relay keyset that fell back to an earlier one.
#include <gtest/gtest.h>

#include "notices_fixture.hpp"
#include "quorvane_sync/backup/newest_recovery.hpp"

namespace quorvane_sync::testing {
namespace {

namespace newest = backup::newest_recovery;
using newest::PutBackOutcome;
using relay::DriveError;
using relay::RelayError;
using Bytes = std::vector<std::uint8_t>;

// The helpers set up a disagreement in steps: make_newest leaves the relay and the kept record
// agreeing, fall_back_to moves the relay away from the record, and put_back runs the call under
// test through hooked, whose counters show how far it got. The keyset member is a local copy that
// gets edited and uploaded whole, so it must match the relay before each edit.
class NewestRecoveryPutBack : public NoticesOnRelay {
protected:
    Bytes original;  // the wrap the account was made with

    void SetUp() override {
        NoticesOnRelay::SetUp();
        original = keyset.recovery_wrap;
    }
    // This device made a new code: the relay holds it and the record keeps it.
    Bytes make_newest(std::uint8_t seed) {
        // Copied before replace_recovery overwrites the member. The earlier wrap goes into the
        // record as one that the new wrap took the place of, which is how a later fallback to it
        // can be recognised.
        const Bytes before = keyset.recovery_wrap;
        replace_recovery(seed);
        const auto kept = newest::kept_newest_recovery(conn(), account_key(), fixture_account().text());
        // A null pointer stands for no record kept yet, as on the first call in a case.
        const auto record = crypto::newest_recovery::after_replace(kept ? &*kept : nullptr, keyset.recovery_wrap,
                                                                   std::vector<Bytes>{before});
        ok(newest::keep_newest_recovery(conn(), account_key(), fixture_account().text(), record));
        return keyset.recovery_wrap;
    }
    // A slower device writes a keyset back with `wrap` as its recovery wrap.
    void fall_back_to(const Bytes& wrap) {
        keyset.recovery_wrap = wrap;
        // The generation goes up although the wrap is older, so the generation alone does not
        // reveal the fallback.
        keyset.generation += 1;
        put_keyset();
    }
    quorvane_support::Result<PutBackOutcome, DriveError> put_back() {
        return newest::put_back_recovery({cell, fixture_device()}, conn(), hooked, fixture_account(), account_key(),
                                         device_key);
    }
    // Decodes what the relay holds. The local keyset would not do, since put_back is not given it
    // and cannot update it.
    Bytes relay_wrap() const {
        return crypto::keyset::Keyset::decode(relay.keyset(fixture_account().text())->body)->recovery_wrap;
    }
};

TEST_F(NewestRecoveryPutBack, a_keyset_fallen_back_to_an_earlier_wrap_gets_the_newest_back_and_nothing_else_is_written) {
    EXPECT_EQ(*put_back(), PutBackOutcome::NothingKept);
    // Without a record there is nothing to compare, so the answer comes before any relay call.
    EXPECT_EQ(hooked.calls, 0);

    const Bytes latest = make_newest(0x70);
    EXPECT_EQ(*put_back(), PutBackOutcome::AlreadyThere);
    EXPECT_EQ(hooked.puts, 0);

    fall_back_to(original);
    // Read after the fallback and before the put-back, so that the +1 below measures the
    // put-back's own write.
    const auto generation = relay.keyset(fixture_account().text())->generation;
    EXPECT_EQ(*put_back(), PutBackOutcome::PutBack);
    EXPECT_EQ(relay_wrap(), latest);
    EXPECT_EQ(relay.keyset(fixture_account().text())->generation, generation + 1);
    EXPECT_EQ(hooked.puts, 1);

    // A code made elsewhere after ours is left alone.
    reload_keyset();
    // This wrap is neither the record's newest nor one of its earlier wraps, so the answer is
    // NotKnown and puts stays at 1.
    replace_recovery(0x90);
    const Bytes elsewhere = keyset.recovery_wrap;
    EXPECT_EQ(*put_back(), PutBackOutcome::NotKnown);
    EXPECT_EQ(relay_wrap(), elsewhere);
    EXPECT_EQ(hooked.puts, 1);
}

TEST_F(NewestRecoveryPutBack, three_generation_conflicts_end_the_put_back_with_the_conflict) {
    make_newest(0x70);
    fall_back_to(original);
    // The hook refuses without passing the put on, so the relay keeps the fallen-back keyset, and
    // the second half of the case still finds something to put back.
    hooked.on_put = [](const relay::SealedKeyset&, std::uint64_t) {
        return relay::RelayResult<std::uint64_t>(quorvane_support::fail(RelayError::generation_conflict(99)));
    };
    const auto failed = put_back();
    ASSERT_FALSE(failed);
    const auto* relayed = failed.error().get_if<DriveError::Relay>();
    ASSERT_TRUE(relayed);
    EXPECT_EQ(relayed->error.kind, RelayError::Kind::GenerationConflict);
    // Refused puts are counted too, so equality shows that the retries stop at the limit.
    EXPECT_EQ(hooked.puts, newest::kPutBackAttempts);

    // One conflict, then the put lands.
    int conflicts = 0;
    hooked.on_put = [&](const relay::SealedKeyset& put, std::uint64_t expect) {
        // The old value is tested: 0 refuses the first put, 1 lets the second through.
        if (conflicts++ == 0) return relay::RelayResult<std::uint64_t>(quorvane_support::fail(RelayError::generation_conflict(99)));
        return hooked.inner().put_keyset(put, expect);
    };
    EXPECT_EQ(*put_back(), PutBackOutcome::PutBack);
}

TEST_F(NewestRecoveryPutBack, a_record_that_does_not_open_is_forgotten_and_the_keyset_left_alone) {
    make_newest(0x70);
    fall_back_to(original);
    // The row stays in place with bytes that cannot be opened, which is a different state from
    // having no record.
    exec("UPDATE backup_newest_recovery SET sealed = zeroblob(40)");
    EXPECT_EQ(*put_back(), PutBackOutcome::Forgotten);
    // Asks for the sealed bytes because the opening read also gives none for an unreadable row and
    // could not show that the row was deleted.
    EXPECT_FALSE(ok(newest::sealed_newest_recovery(conn(), fixture_account().text())));
    EXPECT_EQ(relay_wrap(), original);
    EXPECT_EQ(hooked.puts, 0);
}

TEST_F(NewestRecoveryPutBack, the_record_is_kept_per_account_and_read_as_none_when_unreadable) {
    const std::string account = fixture_account().text();
    EXPECT_FALSE(newest::kept_newest_recovery(conn(), account_key(), account));  // no table
    ok(newest::forget_newest_recovery(conn(), account));                          // no table: nothing
    // One newest wrap and one earlier wrap, filled with different bytes so that swapping them
    // would fail the comparison.
    const newest::NewestRecovery record{Bytes(48, 1), {Bytes(48, 2)}};
    ok(newest::keep_newest_recovery(conn(), account_key(), account, record));
    EXPECT_EQ(newest::kept_newest_recovery(conn(), account_key(), account), record);
    EXPECT_FALSE(newest::kept_newest_recovery(conn(), AccountKey::of(counting32(0x99)), account));
    EXPECT_FALSE(newest::kept_newest_recovery(conn(), account_key(), "7F1C2B3A-0000-4000-8000-0000000000B2"));
    ok(newest::forget_newest_recovery(conn(), account));
    EXPECT_FALSE(newest::kept_newest_recovery(conn(), account_key(), account));
}

TEST_F(NewestRecoveryPutBack, a_put_back_for_another_account_is_refused_before_the_relay) {
    make_newest(0x70);
    // The record is already kept, so NothingKept cannot be what ends the call; only the session
    // has changed.
    cell->set(backup::Session::signed_out());
    const auto refused = put_back();
    ASSERT_FALSE(refused);
    ASSERT_TRUE(refused.error().get_if<DriveError::Local>());
    EXPECT_EQ(hooked.calls, 0);
}

}  // namespace
}  // namespace quorvane_sync::testing
