// The account keyset: creating, adding wraps, opening, regenerating the
// recovery code, and every refusal of its binary form.
#include <gtest/gtest.h>

#include "crypto_fixtures.hpp"
#include "quorvane_sync/crypto/keyset.hpp"

namespace {

using namespace quorvane_sync;
using namespace quorvane_sync::crypto;
using namespace quorvane_sync::crypto::keyset;
using Kind = CryptoError::Kind;
using quorvane_sync::testing::counting32;
using quorvane_sync::testing::fixture_account;
using quorvane_sync::testing::fixture_entropy;

// Follows an account keyset from creation through adding device wraps and replacing the recovery
// code, and tries the stored form against malformed input. Device ids and device keys come from
// deterministic helpers, so a test can derive a key again when opening and need not keep it. Each
// successful change to a keyset raises its generation by one, which the tests use to count the
// changes. The decoding cases are cut from a good encoding or written out byte by byte, and each
// must give its own error text.
DeviceId ks_device(char last) {
    std::string text = "0ABC0000-1111-2222-3333-44445555666";
    text.push_back(last);
    return *DeviceId::parse(text);
}

DeviceKey ks_key_of(const DeviceId& device) { return DeviceKey::enroll(device, counting32(0x40)); }

std::vector<std::uint8_t> ks_bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

TEST(Keyset, CreateThenAddTheCreatorsWrapOpensBothWays) {
    const auto account = fixture_account();
    Created made = Keyset::create(account, fixture_entropy());
    EXPECT_EQ(made.keyset.generation, 1u);
    EXPECT_TRUE(made.keyset.device_wraps.empty());

    const DeviceId device = ks_device('6');
    made.keyset.add_device_wrap(made.account_key, device, ks_key_of(device));
    const auto encoded = made.keyset.encode();
    // The sum is 1 version byte, 8 for the generation, 2 for a length and 48 for the recovery
    // wrap, then 2 for the count and 18 + 48 for the one device wrap: 59 + 2 + 66 = 127. A sealed
    // 32-byte key takes 32 + 16 = 48.
    EXPECT_EQ(encoded.size(), 127u);
    auto decoded = Keyset::decode(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, made.keyset);

    auto by_device = decoded->open_with_device(device, ks_key_of(device));
    ASSERT_TRUE(by_device);
    EXPECT_TRUE(*by_device == made.account_key);
    auto by_code = decoded->open_with_recovery(account, made.code);
    ASSERT_TRUE(by_code);
    EXPECT_TRUE(*by_code == made.account_key);

    // The lookup goes by device id and fails before any key is tried.
    EXPECT_EQ(decoded->open_with_device(ks_device('7'), ks_key_of(ks_device('7'))).error().kind,
              Kind::NoSuchWrap);
    // The wrap is found this time, but the device key comes from other entropy, so the failure is
    // one of authentication.
    EXPECT_EQ(decoded->open_with_device(device, DeviceKey::enroll(device, counting32(0x41)))
                  .error()
                  .kind,
              Kind::NotAuthentic);
}

TEST(Keyset, WrapsStaySortedAndOnePerDevice) {
    const auto account = fixture_account();
    const DeviceId a = ks_device('1'), b = ks_device('2'), c = ks_device('3');
    Created first = Keyset::create(account, fixture_entropy());
    Created second = Keyset::create(account, fixture_entropy());
    for (const auto& d : {a, b, c}) first.keyset.add_device_wrap(first.account_key, d, ks_key_of(d));
    for (const auto& d : {c, a, b}) second.keyset.add_device_wrap(second.account_key, d, ks_key_of(d));
    // Full equality needs more than a common order: sealing must be deterministic too, and the
    // generation must count the additions alike, whichever device comes first.
    EXPECT_EQ(first.keyset, second.keyset);
    for (std::size_t i = 1; i < first.keyset.device_wraps.size(); ++i)
        EXPECT_LT(first.keyset.device_wraps[i - 1].id, first.keyset.device_wraps[i].id);

    Created twice = Keyset::create(account, fixture_entropy());
    twice.keyset.add_device_wrap(twice.account_key, a, ks_key_of(a));
    // A second wrap for the same device replaces the first. The change still counts, so the
    // generation goes from 1 at creation to 3 while one wrap remains.
    twice.keyset.add_device_wrap(twice.account_key, a, ks_key_of(a));
    EXPECT_EQ(twice.keyset.device_wraps.size(), 1u);
    EXPECT_EQ(twice.keyset.generation, 3u);
}

TEST(Keyset, RegeneratingTheCodeRetiresTheOldOne) {
    const auto account = fixture_account();
    Created made = Keyset::create(account, fixture_entropy());
    const DeviceId device = ks_device('6');
    made.keyset.add_device_wrap(made.account_key, device, ks_key_of(device));
    // Only the recovery wrap is sealed anew. The account key stays as it was, which is why the
    // device wrap at the end of this test still opens.
    const auto fresh = made.keyset.regenerate_recovery(account, made.account_key, counting32(0x60));
    // Creation gives 1, the device wrap 2 and the new code 3.
    EXPECT_EQ(made.keyset.generation, 3u);
    EXPECT_FALSE(fresh == made.code);
    EXPECT_EQ(made.keyset.open_with_recovery(account, made.code).error().kind, Kind::NotAuthentic);
    auto opened = made.keyset.open_with_recovery(account, fresh);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(*opened == made.account_key);
    EXPECT_TRUE(made.keyset.open_with_device(device, ks_key_of(device)));
}

TEST(Keyset, OneEntropyUnderTwoAccountsGivesUnrelatedKeys) {
    const auto other = *AccountId::parse("6f1c2b3a-0000-4000-8000-0000000000a2");
    const Created a = Keyset::create(fixture_account(), fixture_entropy());
    const Created b = Keyset::create(other, fixture_entropy());
    // The account id takes part in the derivation, so equal entropy does not lead to an equal key
    // or code.
    EXPECT_FALSE(a.account_key == b.account_key);
    EXPECT_FALSE(a.code == b.code);
    // A code opens only its own account's wrap.
    EXPECT_EQ(a.keyset.open_with_recovery(other, a.code).error().kind, Kind::NotAuthentic);
}

TEST(Keyset, DecodingRefusesEachMalformedShape) {
    Created made = Keyset::create(fixture_account(), fixture_entropy());
    for (char d : {'1', '2'}) made.keyset.add_device_wrap(made.account_key, ks_device(d), ks_key_of(ks_device(d)));
    const auto good = made.keyset.encode();
    // The offset of the two-byte device count: 1 version byte, 8 for the generation and 2 for the
    // length, then the recovery wrap itself.
    const std::size_t count_at = 11 + made.keyset.recovery_wrap.size();

    auto version_two = good;
    version_two[0] = 2;
    auto trailing = good;
    trailing.push_back(0);
    auto overstated = good;
    // Claims three wraps and leaves 53 bytes after the count. Each wrap needs at least 18 bytes
    // before its sealed part, so three need 54, one more than there is.
    overstated[count_at] = 0;
    overstated[count_at + 1] = 3;
    overstated.resize(count_at + 2 + 53);
    auto short_wrap = good;
    // The count of two still fits the 131 bytes left, so this passes the count check and runs out
    // while the last wrap is read.
    short_wrap.resize(good.size() - 1);
    // The two wraps swapped, and one wrap twice.
    const std::size_t wrap_size = 18 + 48;
    auto swapped = good;
    std::copy(good.begin() + count_at + 2, good.begin() + count_at + 2 + wrap_size,
              swapped.begin() + count_at + 2 + wrap_size);
    std::copy(good.begin() + count_at + 2 + wrap_size, good.end(), swapped.begin() + count_at + 2);
    auto duplicate = good;
    // Two equal ids side by side are refused by the same rule as a wrong order, since each id must
    // be greater than the one before it.
    std::copy(good.begin() + count_at + 2, good.begin() + count_at + 2 + wrap_size,
              duplicate.begin() + count_at + 2 + wrap_size);

    // The short literals stop inside one field after another: halfway through the recovery length,
    // inside a recovery wrap said to hold 5 bytes, and halfway through the device count. The one
    // with a recovery length of 0 is refused for that, before its count of 7 is judged.
    const std::pair<std::vector<std::uint8_t>, const char*> cases[] = {
        {{}, "short buffer"},
        {version_two, "unknown version"},
        {ks_bytes({1, 0, 0, 0, 0, 0, 0, 0, 1, 0}), "short buffer"},
        {ks_bytes({1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 5, 9, 9}), "short buffer"},
        {ks_bytes({1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 7}), "no recovery wrap"},
        {ks_bytes({1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 9, 0}), "short buffer"},
        {overstated, "device count exceeds the buffer"},
        {short_wrap, "short buffer"},
        {trailing, "trailing bytes"},
        {swapped, "wraps are not sorted and unique"},
        {duplicate, "wraps are not sorted and unique"},
    };
    for (const auto& [bytes, text] : cases) {
        auto got = Keyset::decode(bytes);
        ASSERT_FALSE(got) << text;
        EXPECT_EQ(got.error(), CryptoError::keyset(text)) << got.error().debug();
    }
    EXPECT_EQ(Keyset::decode({}).error().message(), "keyset blob: short buffer");
}

TEST(Keyset, AWrapHoldingAnythingButAKeyIsRefused) {
    const auto key = Key::of(counting32(3));
    const std::vector<std::uint8_t> aad = {1, 2};
    const std::vector<std::uint8_t> thirty_one(31, 7);
    // Sealed with the same key and associated data it is opened with, so authentication passes and
    // only the length of 31 can be at fault.
    auto got = open_account(key, aad, seal(key, aad, thirty_one));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "keyset blob: a wrap did not hold a 32-byte key");
}

TEST(Entropy, DegenerateBytesAreRefused) {
    std::array<std::uint8_t, 32> zeros{}, ones{};
    ones.fill(0xFF);
    EXPECT_EQ(Entropy32::create(zeros).error().kind, Kind::DegenerateEntropy);
    EXPECT_EQ(Entropy32::create(ones).error().message(), "entropy is degenerate");
    // One byte that differs from the rest is enough, whether it stands first, in the middle or
    // last. Both create and make must accept such input.
    for (std::size_t at : {0u, 17u, 31u}) {
        std::array<std::uint8_t, 32> almost{};
        almost.fill(0x42);
        almost[at] = 0x43;
        EXPECT_TRUE(Entropy32::create(almost)) << at;
        EXPECT_TRUE(Entropy32::make(almost)) << at;
    }
}

}  // namespace
