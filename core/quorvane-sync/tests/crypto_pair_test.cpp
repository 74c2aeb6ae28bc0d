// Pairing: both sides agree on one key and one set of digits exactly when
// they saw the same session; the mode checks, small-order keys and the
// response's refusals.
#include <gtest/gtest.h>

#include "crypto_fixtures.hpp"
#include "quorvane_sync/crypto/pair.hpp"

namespace {

using namespace quorvane_sync;
using namespace quorvane_sync::crypto;
using namespace quorvane_sync::crypto::pair;
using quorvane_sync::testing::counting32;
using quorvane_sync::testing::fixture_account;
using quorvane_sync::testing::fixture_authorizer;
using quorvane_sync::testing::fixture_device;

// Holds what both devices know in one session. Tests build a fresh one, pass the public parts to
// both agree calls and vary only the secret and the peer key.
struct PairSides {
    Ephemeral joining = Ephemeral::derive(fixture_device(), counting32(0x80));
    Ephemeral authorizing = Ephemeral::derive(fixture_authorizer(), counting32(0xA0));
    // Takes the same device and bytes as the joining ephemeral, so the scanned secret and the
    // joining key pair stem from one source.
    PairSecret qr = PairSecret::derive(fixture_device(), counting32(0x80));
    // Reads joining, so it must stay declared after it: members are initialised in declaration
    // order, whatever order an initialiser list names.
    Commitment commitment = Commitment::of(joining.public_key());
    SessionId session{};
    PairSides() {
        for (std::uint8_t i = 0; i < 16; ++i) session.bytes[i] = i;
    }
};

TEST(PairTexts, DigitsAndSessionIdsReadAsShown) {
    // The number is padded to eight digits and split into two groups of four, so leading zeros are
    // shown and both users compare texts of equal length.
    EXPECT_EQ(Sas::format(7), "0000 0007");
    EXPECT_EQ(Sas::format(0), "0000 0000");
    EXPECT_EQ(Sas::format(12345678), "1234 5678");
    SessionId id;
    for (std::uint8_t i = 0; i < 16; ++i) id.bytes[i] = i;
    EXPECT_EQ(id.to_text(), "00010203-0405-0607-0809-0a0b0c0d0e0f");
}

TEST(PairAgreement, BothSidesDeriveTheSameKeysAndDigits) {
    PairSides s;
    for (Mode mode : {Mode::Qr, Mode::Sas}) {
        // A mode takes exactly one extra input: the scanned secret for Qr, the commitment for Sas.
        // The other pointer must be null or agree refuses, as RefusesInputsThatDoNotFitTheMode
        // shows.
        const PairSecret* qr = mode == Mode::Qr ? &s.qr : nullptr;
        const Commitment* commitment = mode == Mode::Sas ? &s.commitment : nullptr;
        // Both sides pass the public keys in the same order, joining first. Only the last key pair
        // differs: one's own secret and the other side's public key.
        auto joining = agree(mode, s.session, s.joining.public_key(), s.authorizing.public_key(),
                             s.joining.secret(), s.authorizing.public_key(), qr, commitment);
        auto authorizing =
            agree(mode, s.session, s.joining.public_key(), s.authorizing.public_key(),
                  s.authorizing.secret(), s.joining.public_key(), qr, commitment);
        ASSERT_TRUE(joining);
        ASSERT_TRUE(authorizing);
        EXPECT_TRUE(joining->key() == authorizing->key());
        EXPECT_EQ(joining->sas(), authorizing->sas());
        // Keeps the value within the eight digits that Sas::format shows; 99,999,999 is the
        // largest allowed.
        EXPECT_LT(joining->sas(), 100'000'000u);
        EXPECT_EQ(joining->transcript(), authorizing->transcript());
        EXPECT_EQ(joining->transcript().size(), mode == Mode::Qr ? 97u : 129u);

        // The keys in the other order make another transcript.
        auto swapped = agree(mode, s.session, s.authorizing.public_key(), s.joining.public_key(),
                             s.joining.secret(), s.authorizing.public_key(), qr, commitment);
        // The secret and the peer key are unchanged, so the X25519 result is too, and agree
        // succeeds. The different key and digits come only from the order of the public keys in
        // the transcript.
        ASSERT_TRUE(swapped);
        EXPECT_FALSE(swapped->key() == joining->key());
        EXPECT_NE(swapped->sas(), joining->sas());

        const auto account_key = quorvane_sync::testing::fixture_key();
        // The account key travels one way: the authorizing side seals it and the joining side
        // opens it. Its sealed length is 84 bytes in both modes.
        const auto response = authorizing->seal_response(account_key, fixture_account());
        EXPECT_EQ(response.size(), 84u);
        auto opened = joining->open_response(response, fixture_account());
        ASSERT_TRUE(opened);
        EXPECT_TRUE(*opened == account_key);
        EXPECT_EQ(swapped->open_response(response, fixture_account()).error().kind,
                  CryptoError::Kind::NotAuthentic);
    }
}

TEST(PairAgreement, AnotherQrSecretGivesAnotherKey) {
    PairSides s;
    // Both public keys and the session match, so the scanned secret is the only difference. agree
    // cannot notice this by itself and succeeds on both sides; the mismatch first shows when the
    // response fails to authenticate.
    const PairSecret other = PairSecret::derive(fixture_device(), counting32(0x81));
    auto a = agree(Mode::Qr, s.session, s.joining.public_key(), s.authorizing.public_key(),
                   s.joining.secret(), s.authorizing.public_key(), &s.qr, nullptr);
    auto b = agree(Mode::Qr, s.session, s.joining.public_key(), s.authorizing.public_key(),
                   s.authorizing.secret(), s.joining.public_key(), &other, nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->key() == b->key());
    const auto response = b->seal_response(quorvane_sync::testing::fixture_key(), fixture_account());
    EXPECT_EQ(a->open_response(response, fixture_account()).error().kind,
              CryptoError::Kind::NotAuthentic);
}

TEST(PairAgreement, RefusesInputsThatDoNotFitTheMode) {
    PairSides s;
    struct Case {
        Mode mode;
        bool qr, commitment;
        const char* text;
    };
    // Of the eight combinations of mode, code and commitment, these are the six refused ones.
    // Where two rules are broken the scanned code is reported first: Sas with a code but no
    // commitment complains about the code, and Qr with only a commitment complains about the
    // missing code.
    const Case cases[] = {
        {Mode::Sas, true, true, "a sas session carries no scanned code"},
        {Mode::Sas, true, false, "a sas session carries no scanned code"},
        {Mode::Sas, false, false, "a sas session needs the commitment"},
        {Mode::Qr, false, false, "a qr session needs the scanned code"},
        {Mode::Qr, false, true, "a qr session needs the scanned code"},
        {Mode::Qr, true, true, "a qr session carries no commitment"},
    };
    for (const auto& c : cases) {
        auto got = agree(c.mode, s.session, s.joining.public_key(), s.authorizing.public_key(),
                         s.joining.secret(), s.authorizing.public_key(), c.qr ? &s.qr : nullptr,
                         c.commitment ? &s.commitment : nullptr);
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(got.error().text, c.text);
        // Separates a caller's wrong arguments from a bad peer key, which is the one case where
        // non_contributory is true.
        EXPECT_FALSE(got.error().non_contributory());
    }
}

TEST(PairAgreement, SmallOrderPeerKeysAreRefusedWithoutAText) {
    PairSides s;
    PublicKey zero{};
    PublicKey one{};
    one[0] = 1;
    // The coordinates 0 and 1 are points of small order, for which X25519 yields all zeros
    // whatever the secret. A key made from that would owe nothing to the secret, so agree must
    // refuse.
    for (const PublicKey& peer : {zero, one}) {
        auto got = agree(Mode::Qr, s.session, s.joining.public_key(), peer, s.joining.secret(),
                         peer, &s.qr, nullptr);
        ASSERT_FALSE(got);
        EXPECT_TRUE(got.error().non_contributory());
    }
}

TEST(PairCommitment, OpensOnlyForTheCommittedKey) {
    PairSides s;
    EXPECT_TRUE(s.commitment.opens(s.joining.public_key()));
    EXPECT_FALSE(s.commitment.opens(s.authorizing.public_key()));
    // Flips one bit in the first, a middle and the last byte, so a comparison that stops short at
    // either end would be caught.
    for (std::size_t at : {0u, 16u, 31u}) {
        PublicKey changed = s.joining.public_key();
        changed[at] ^= 1;
        EXPECT_FALSE(s.commitment.opens(changed)) << at;
    }
}

TEST(PairResponse, RefusesWrongLengthsAndAnotherAccount) {
    PairSides s;
    auto keys = agree(Mode::Qr, s.session, s.joining.public_key(), s.authorizing.public_key(),
                      s.joining.secret(), s.authorizing.public_key(), &s.qr, nullptr);
    ASSERT_TRUE(keys);
    const auto response = keys->seal_response(quorvane_sync::testing::fixture_key(), fixture_account());
    // Tries an empty response and one byte to either side of the fixed 84. Growing to 85 appends a
    // zero and leaves the genuine bytes intact, so accepting a valid prefix would fail here.
    for (std::size_t size : {0u, 83u, 85u}) {
        auto bytes = response;
        bytes.resize(size);
        EXPECT_EQ(keys->open_response(bytes, fixture_account()).error().message(),
                  "pairing response: the response is not the fixed length")
            << size;
    }
    const auto other = *AccountId::parse("6F1C2B3A-0000-4000-8000-0000000000A2");
    EXPECT_EQ(keys->open_response(response, other).error().message(),
              "pairing response: the response names another account");
    // Damage to whichever byte must read as NotAuthentic. It must not surface as the message about
    // another account, which is kept for a genuine response opened with the wrong account.
    for (std::size_t i = 0; i < response.size(); ++i) {
        auto flipped = response;
        flipped[i] ^= 0x04;
        ASSERT_EQ(keys->open_response(flipped, fixture_account()).error().kind,
                  CryptoError::Kind::NotAuthentic)
            << i;
    }
}

}  // namespace
