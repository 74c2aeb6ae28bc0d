// The sealed newest-recovery record: its layout checks in order, sealing
// that depends on content and account only, and the list a replacement
// leaves behind.
#include <gtest/gtest.h>

#include "crypto_fixtures.hpp"
#include "quorvane_sync/crypto/newest_recovery.hpp"
#include "domain_labels.hpp"
#include "quorvane_sync/crypto_primitives.hpp"

namespace quorvane_sync::testing {
namespace {

using crypto::CryptoError;
using crypto::newest_recovery::NewestRecovery;
using Bytes = std::vector<std::uint8_t>;

const AccountKey kRecordKey = AccountKey::of(counting32(0x31));
const std::string kAccountA = "6F1C2B3A-0000-4000-8000-0000000000A1";
// Differs from kAccountA in one character, A1 against B1, so a refusal under it shows that the
// whole account text counts.
const std::string kAccountB = "6F1C2B3A-0000-4000-8000-0000000000B1";

// Equal n and size give equal wraps and different n give different ones, so the number alone
// identifies a wrap in the tests. The contents are plain filler.
Bytes wrap(std::uint8_t n, std::size_t size = 48) { return Bytes(size, n); }

// A record around any plaintext, sealed the way the record is, so that the
// parser meets layouts the sealer never writes.
Bytes seal_plaintext(const Bytes& plain, const std::string& account = kAccountA) {
    // The salt comes from the label, account and plaintext instead of a random source. Equal
    // records for one account therefore seal to equal bytes, and a changed plaintext gets another
    // salt and so another key.
    const auto digest = primitives::sha256_of(
        {crypto::as_bytes(labels::kNewestRecoverySalt), crypto::as_bytes(account), plain});
    const std::span<const std::uint8_t> salt(digest.data(), 16);
    const auto key = crypto::hkdf32(kRecordKey.bytes(), salt, crypto::as_bytes(labels::kNewestRecoveryKey));
    // The account has to be in the associated data. The opener reads the salt from the record, so
    // the derived key would be the same under another account; it is the differing associated data
    // that makes authentication fail.
    Bytes aad(labels::kNewestRecoveryData.begin(), labels::kNewestRecoveryData.end());
    aad.insert(aad.end(), account.begin(), account.end());
    // Layout: version byte 2, then 16 salt bytes, then the sealed body. The 33-byte minimum in the
    // cases below thus leaves at least 16 bytes for the body.
    Bytes out{2};
    out.insert(out.end(), salt.begin(), salt.end());
    const auto body = crypto::seal(key, aad, plain);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::string opening_failure(std::span<const std::uint8_t> sealed, const std::string& account = kAccountA) {
    auto opened = crypto::newest_recovery::open_newest_recovery(kRecordKey, account, sealed);
    return opened ? std::string("opened") : opened.error().message();
}

TEST(NewestRecoveryRecord, a_sealed_record_opens_to_what_was_sealed_and_only_for_its_account) {
    // The second earlier wrap has 60 bytes instead of 48, so the round trip also shows that item
    // lengths are stored and not assumed.
    const NewestRecovery record{wrap(1), {wrap(2), wrap(3, 60)}};
    const auto sealed = crypto::newest_recovery::seal_newest_recovery(kRecordKey, kAccountA, record);
    EXPECT_EQ(sealed[0], 2);
    auto opened = crypto::newest_recovery::open_newest_recovery(kRecordKey, kAccountA, sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, record);
    EXPECT_EQ(sealed, crypto::newest_recovery::seal_newest_recovery(kRecordKey, kAccountA, record));
    EXPECT_EQ(opening_failure(sealed, kAccountB), "sealed blob did not authenticate");
    // One earlier wrap changed: another salt.
    const auto changed = crypto::newest_recovery::seal_newest_recovery(kRecordKey, kAccountA,
                                                                       {wrap(1), {wrap(2), wrap(4, 60)}});
    // Compares bytes 1 to 16, which are the salt, and skips the version byte, which is the same in
    // both records.
    EXPECT_FALSE(std::equal(sealed.begin() + 1, sealed.begin() + 17, changed.begin() + 1));
}

TEST(NewestRecoveryRecord, records_that_break_the_layout_fail_with_the_first_rule_they_break) {
    // The plaintext is a count of earlier wraps, then the newest wrap and the earlier ones, with a
    // two-byte big-endian length before each item. Here 0 means no earlier wrap, 0 1 is length
    // one, and 9 is the newest wrap.
    auto version_1 = seal_plaintext(Bytes{0, 0, 1, 9});
    // Changed after sealing, so the body is still genuine. The expected version message shows that
    // the version is judged without regard to whether the body would open.
    version_1[0] = 1;
    Bytes count_17{17, 0, 1, 9};
    // Gives the record all 17 earlier items it announces, 4 + 17 * 3 = 55 bytes in total. The
    // lengths add up, so the count above sixteen is the only rule broken.
    for (int i = 0; i < 17; ++i) count_17.insert(count_17.end(), {0, 1, 9});
    struct Case {
        const char* what;
        Bytes sealed;
        const char* message;
    };
    // The malformed rows authenticate first and then break one layout rule. For example, 0 0 3 9 9
    // claims three bytes where two remain, and 1 0 1 9 announces an earlier wrap but ends after
    // the newest.
    const Case cases[] = {
        {"32 bytes", Bytes(32, 2), "sealed blob truncated: need 33 bytes, found 32"},
        {"33 bytes of version 1", Bytes(33, 1), "keyset blob: unknown newest recovery wrap version"},
        {"version 1 that would open", version_1, "keyset blob: unknown newest recovery wrap version"},
        {"a flipped tag", [] { auto s = seal_plaintext(Bytes{0, 0, 1, 9}); s.back() ^= 1; return s; }(),
         "sealed blob did not authenticate"},
        {"an empty plaintext", seal_plaintext(Bytes{}), "keyset blob: newest recovery wrap record is malformed"},
        {"count 17", seal_plaintext(count_17), "keyset blob: newest recovery wrap record is malformed"},
        {"a byte after the last item", seal_plaintext(Bytes{0, 0, 1, 9, 0}),
         "keyset blob: newest recovery wrap record is malformed"},
        {"a length past the end", seal_plaintext(Bytes{0, 0, 3, 9, 9}),
         "keyset blob: newest recovery wrap record is malformed"},
        {"an empty item", seal_plaintext(Bytes{1, 0, 1, 9, 0, 0}),
         "keyset blob: newest recovery wrap record is malformed"},
        {"one item missing", seal_plaintext(Bytes{1, 0, 1, 9}), "keyset blob: newest recovery wrap record is malformed"},
    };
    for (const auto& c : cases) EXPECT_EQ(opening_failure(c.sealed), c.message) << c.what;
    // The positive control: one earlier wrap, newest {9}, earlier {7, 7}. It proves that
    // seal_plaintext builds records the opener accepts, so the refusals above come from the
    // layouts and not from the helper.
    EXPECT_EQ(opening_failure(seal_plaintext(Bytes{1, 0, 1, 9, 0, 2, 7, 7})), "opened");
}

TEST(NewestRecoveryRecord, after_a_replacement_the_last_sixteen_distinct_earlier_wraps_are_kept) {
    NewestRecovery kept{wrap(1), {}};
    for (std::uint8_t n = 2; n <= 12; ++n) kept.earlier.push_back(wrap(n));
    std::vector<Bytes> removed;
    for (std::uint8_t n = 13; n <= 20; ++n) removed.push_back(wrap(n));
    removed.push_back(wrap(5));   // met again: moves to its later place
    removed.push_back(wrap(99));  // the new wrap itself never counts as earlier
    // Wraps 2 to 12 and 13 to 20 make 19 distinct ones. The second 5 moves that wrap to the end,
    // 99 is left out as the new newest, and the oldest three, 2, 3 and 4, are dropped to get down
    // to sixteen.
    const auto next = crypto::newest_recovery::after_replace(&kept, wrap(99), removed);
    EXPECT_EQ(next.newest, wrap(99));
    std::vector<Bytes> expected;
    for (std::uint8_t n : {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 5}) expected.push_back(wrap(n));
    EXPECT_EQ(next.earlier, expected);

    // A null previous record is allowed and means there is nothing to carry over, so the earlier
    // list comes from the removed wraps alone.
    const auto first = crypto::newest_recovery::after_replace(nullptr, wrap(7), std::vector<Bytes>{wrap(6)});
    EXPECT_EQ(first, (NewestRecovery{wrap(7), {wrap(6)}}));
}

}  // namespace
}  // namespace quorvane_sync::testing
