// Account events and device labels: fixed sizes, deterministic seals, and
// the plaintext rules that make a record no event or a label refused.
#include <gtest/gtest.h>

#include "crypto_fixtures.hpp"
#include "quorvane_sync/crypto/event.hpp"
#include "quorvane_sync/crypto/label.hpp"
#include "domain_labels.hpp"

namespace {

using namespace quorvane_sync;
using namespace quorvane_sync::crypto;
using namespace quorvane_sync::crypto::event;
using namespace quorvane_sync::crypto::label;
using quorvane_sync::testing::fixture_authorizer;
using quorvane_sync::testing::fixture_device;
using quorvane_sync::testing::fixture_key;

// Checks that account events and device labels seal to one fixed length, give the same bytes for
// the same input, and open back to what went in. One builder supplies a full event for the sealing
// path, and the other supplies raw plaintext for AccountEvent::decode, so field rules can be
// broken without sealing. A failed event open is a bare nullopt, while a failed label open carries
// an error whose kind or message is compared.
AccountEvent ev_sample() {
    AccountEvent e;
    e.kind = EventKind::RecoveryReplaced;
    e.key.fill(0x11);
    e.label = "Work laptop";
    e.at = 1'734'400'000'123;
    e.session = std::array<std::uint8_t, 16>{};
    e.session->fill(0x22);
    return e;
}

// A valid plaintext to break one rule at a time.
std::vector<std::uint8_t> ev_plain() {
    // The zeros left in place matter: presence at byte 91 is 0, so the session bytes after it must
    // be zero, and so must the label field behind its two used bytes.
    std::vector<std::uint8_t> p(kEventPlainSize, 0);
    p[0] = 1;
    p[1] = 1;
    p[18] = 2;
    p[19] = 'h';
    p[20] = 'i';
    return p;
}

TEST(AccountEvents, SealToAFixedSizeDeterministicallyAndOpenBack) {
    const auto key = fixture_key();
    const AccountEvent e = ev_sample();
    auto sealed = seal_account_event(key, e);
    ASSERT_TRUE(sealed);
    // The size is 1 version byte, a 32-byte salt, the 108-byte plaintext and 16 bytes added by
    // sealing. It does not depend on the label length or on whether a session is present.
    EXPECT_EQ(sealed->size(), 157u);
    EXPECT_EQ(*sealed, *seal_account_event(key, e));
    EXPECT_EQ(open_account_event(key, *sealed), e);
    EXPECT_EQ(open_account_event(fixture_key(0x02), *sealed), std::nullopt);

    AccountEvent no_session = e;
    no_session.session.reset();
    // Exactly at the cap of 64 bytes, so this also covers a label field with no fill left.
    no_session.label = std::string(64, 'x');
    auto plain_sealed = seal_account_event(key, no_session);
    ASSERT_TRUE(plain_sealed);
    EXPECT_EQ(open_account_event(key, *plain_sealed), no_session);

    // Any changed field changes the salt and so every byte after the version.
    AccountEvent later = e;
    later.at += 1;
    const auto other = *seal_account_event(key, later);
    EXPECT_NE(std::vector(other.begin() + 1, other.begin() + 33),
              std::vector(sealed->begin() + 1, sealed->begin() + 33));

    AccountEvent too_long = e;
    too_long.label = std::string(65, 'x');
    auto refused = seal_account_event(key, too_long);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "device label is 65 bytes, the cap is 64");
}

TEST(AccountEvents, WhatDoesNotOpenOrDecodeIsNoEvent) {
    const auto key = fixture_key();
    const auto sealed = *seal_account_event(key, ev_sample());
    auto short_one = sealed;
    short_one.pop_back();
    auto long_one = sealed;
    long_one.push_back(0);
    auto version_two = sealed;
    version_two[0] = 2;
    for (const auto& bytes : {short_one, long_one, version_two})
        EXPECT_EQ(open_account_event(key, bytes), std::nullopt);
    // Byte 0 is left out because the version has its own case above. From byte 1 on, the loop
    // covers the salt, the ciphertext and the tag.
    for (std::size_t i = 1; i < sealed.size(); ++i) {
        auto flipped = sealed;
        flipped[i] ^= 0x01;
        ASSERT_EQ(open_account_event(key, flipped), std::nullopt) << i;
    }

    // The unbroken plaintext has to decode first; otherwise the refusals below could come from a
    // fault in the builder.
    ASSERT_TRUE(AccountEvent::decode(ev_plain()));
    // Each entry overwrites one byte of a fresh valid plaintext. The label "hi" takes bytes 19 and
    // 20, so byte 21 is the first that must be zero. Byte 100 lies in the session field, which has
    // to stay zero while presence is 0.
    const std::pair<std::size_t, std::uint8_t> breaks[] = {
        {0, 2},    // version
        {1, 0},    // kind 0 - 1
        {1, 4},    // kind 3 + 1
        {18, 65},  // label length over the cap
        {21, 'x'}, // a byte after the label
        {19, 0xFF},  // not UTF-8
        {91, 2},   // presence
        {100, 1},  // session bytes while absent
    };
    for (auto [at, value] : breaks) {
        auto p = ev_plain();
        p[at] = value;
        EXPECT_EQ(AccountEvent::decode(p), std::nullopt) << at;
    }
    auto shorter = ev_plain();
    shorter.pop_back();
    EXPECT_EQ(AccountEvent::decode(shorter), std::nullopt);
}

TEST(DeviceLabels, SealToAFixedSizeAndOpenBack) {
    const auto key = fixture_key();
    // All four lengths need at most 64 + 4 = 68 bytes with the header, so they share the 256-byte
    // bucket. The total is 1 + 16 + 256 + 16 = 289, and the size tells nothing about the label
    // length.
    for (std::size_t n : {0u, 1u, 63u, 64u}) {
        const std::string text(n, 'a');
        auto sealed = seal_device_label(key, fixture_device(), text);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(sealed->size(), 289u);
        auto opened = open_device_label(key, *sealed);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, text);
    }
    const auto one = *seal_device_label(key, fixture_device(), "Desk");
    EXPECT_EQ(one, *seal_device_label(key, fixture_device(), "Desk"));
    const auto other = *seal_device_label(key, fixture_authorizer(), "Desk");
    // Bytes 1 to 16 are the salt. It differs although both texts are "Desk", so the device takes
    // part in deriving it.
    EXPECT_NE(std::vector(one.begin() + 1, one.begin() + 17),
              std::vector(other.begin() + 1, other.begin() + 17));
    EXPECT_EQ(seal_device_label(key, fixture_device(), std::string(65, 'a')).error(),
              CryptoError::label_too_long(64, 65));
}

TEST(DeviceLabels, RefuseWithTheRightError) {
    const auto key = fixture_key();
    const auto good = *seal_device_label(key, fixture_device(), "Desk");
    auto short_one = good;
    short_one.pop_back();
    auto version_zero = good;
    version_zero[0] = 0;
    EXPECT_EQ(open_device_label(key, short_one).error().message(),
              "sealed device label: sealed label is not the fixed length");
    EXPECT_EQ(open_device_label(key, version_zero).error().message(),
              "sealed device label: unknown version");
    EXPECT_EQ(open_device_label(fixture_key(0x02), good).error().kind,
              CryptoError::Kind::NotAuthentic);

    // A peer with the right key sealing a payload that is not UTF-8.
    std::vector<std::uint8_t> salt(16, 0x01);
    const Key one_time = hkdf32(key.bytes(), salt, as_bytes(labels::kLabelKey));
    // 0xC3 starts a two-byte UTF-8 sequence and nothing follows it. The seal and the padding are
    // both valid, so the text check is the one that refuses.
    const std::vector<std::uint8_t> not_utf8 = {'a', 0xC3};
    const auto padded = pad(not_utf8);
    // The forged blob must have the real layout of version, salt and body, 289 bytes in all, or
    // the length check would refuse it before the text is looked at.
    std::vector<std::uint8_t> forged = {1};
    forged.insert(forged.end(), salt.begin(), salt.end());
    const auto body = seal(one_time, as_bytes(labels::kLabelData), padded.span());
    forged.insert(forged.end(), body.begin(), body.end());
    EXPECT_EQ(open_device_label(key, forged).error().message(),
              "sealed device label: label is not UTF-8");
}

}  // namespace
