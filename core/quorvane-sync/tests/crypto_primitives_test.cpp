// The primitives against their published test vectors, and the secret
// buffer's wiping and printing.
#include <gtest/gtest.h>

#include <sstream>

#include "crypto_fixtures.hpp"
#include "quorvane_sync/crypto/seal.hpp"
#include "quorvane_sync/crypto/secret_bytes.hpp"
#include "quorvane_sync/crypto_primitives.hpp"

namespace {

using namespace quorvane_sync;
using quorvane_sync::testing::from_hex;
using quorvane_sync::testing::to_hex;

// The range is half open and takes int bounds, because the upper bound 0x100 does not fit in a
// byte. prim_range(0x80, 0xA0) gives 32 bytes, 0x80 to 0x9F.
std::vector<std::uint8_t> prim_range(int from, int to) {
    std::vector<std::uint8_t> out;
    for (int i = from; i < to; ++i) out.push_back(static_cast<std::uint8_t>(i));
    return out;
}

std::vector<std::uint8_t> prim_text(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(CryptoPrimitives, ChaCha20Poly1305SealsAndOpensTheRfc8439Example) {
    const auto key = prim_range(0x80, 0xA0);
    const auto nonce = from_hex("070000004041424344454647");
    const auto aad = from_hex("50515253c0c1c2c3c4c5c6c7");
    const auto plain = prim_text(
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
        "future, sunscreen would be it.");
    // The sealed form is the ciphertext followed by the 16-byte tag, which is the last row. The
    // 114 plaintext bytes thus become 130.
    const std::string expected =
        "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69"
        "da92728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad67594"
        "5585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b6116"
        "1ae10b594f09e26a7e902ecbd0600691";
    // A span of fixed extent built from a pointer and a size requires that size to match exactly.
    // The range above has 32 bytes and the nonce's 24 hex digits give 12.
    const std::span<const std::uint8_t, 32> k(key.data(), 32);
    const std::span<const std::uint8_t, 12> n(nonce.data(), 12);
    const auto sealed = primitives::chacha20_poly1305_seal(k, n, aad, plain);
    EXPECT_EQ(to_hex(sealed), expected);

    // The caller provides the output buffer, sized to the plaintext, which is the sealed length
    // less the 16-byte tag.
    std::vector<std::uint8_t> out(plain.size());
    ASSERT_TRUE(primitives::chacha20_poly1305_open(k, n, aad, sealed, out));
    EXPECT_EQ(out, plain);
    auto other_aad = aad;
    other_aad[0] ^= 1;
    // The buffer still holds the plaintext of the first open. The zeros checked next must
    // therefore have been written by the refused call, so a caller that ignores the result finds
    // no old or unauthenticated text.
    EXPECT_FALSE(primitives::chacha20_poly1305_open(k, n, other_aad, sealed, out));
    EXPECT_EQ(out, std::vector<std::uint8_t>(plain.size(), 0)) << "a refused open leaves zeros";
}

TEST(CryptoPrimitives, HkdfSha256GivesTheRfc5869Answers) {
    struct Case {
        std::vector<std::uint8_t> ikm, salt, info;
        std::string okm;
    };
    // The second case has an 80-byte salt, longer than SHA-256's 64-byte block, so HMAC must hash
    // it down before using it as its key. The 13-byte salt of the first case is only padded.
    const Case cases[] = {
        {std::vector<std::uint8_t>(22, 0x0b), prim_range(0, 13), prim_range(0xf0, 0xfa),
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {prim_range(0, 0x50), prim_range(0x60, 0xb0), prim_range(0xb0, 0x100),
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c6"
         "5e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        // An empty salt and an empty info.
        {std::vector<std::uint8_t>(22, 0x0b), {}, {},
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) {
        // Two hex digits make one byte, so the expected text sets the output length: 84 digits ask
        // for 42 bytes and 164 for 82. Those need two and three 32-byte blocks, which tests the
        // chaining between blocks.
        std::vector<std::uint8_t> out(c.okm.size() / 2);
        primitives::hkdf_sha256(c.ikm, c.salt, c.info, out);
        EXPECT_EQ(to_hex(out), c.okm);
        // hkdf32 is the first 32 bytes of the same expansion.
        EXPECT_EQ(to_hex(crypto::hkdf32(c.ikm, c.salt, c.info).bytes()), c.okm.substr(0, 64));
    }
}

TEST(CryptoPrimitives, HmacSha256GivesTheRfc4231Answers) {
    // Both keys, of 20 and 4 bytes, are shorter than the 64-byte block and are filled up with
    // zeros.
    EXPECT_EQ(to_hex(primitives::hmac_sha256(std::vector<std::uint8_t>(20, 0x0b),
                                             prim_text("Hi There"))),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(to_hex(primitives::hmac_sha256(prim_text("Jefe"),
                                             prim_text("what do ya want for nothing?"))),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(CryptoPrimitives, X25519GivesTheRfc7748Answers) {
    // The scalars are given unclamped, as in the RFC, so the primitive has to clamp them itself.
    // For this one the first byte 77 becomes 70 and the last byte 2a becomes 6a.
    const auto alice = from_hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const auto bob = from_hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const std::span<const std::uint8_t, 32> a(alice.data(), 32);
    const std::span<const std::uint8_t, 32> b(bob.data(), 32);
    const auto alice_public = primitives::x25519_public(a);
    const auto bob_public = primitives::x25519_public(b);
    EXPECT_EQ(to_hex(alice_public), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(to_hex(bob_public), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    std::array<std::uint8_t, 32> one{}, two{};
    ASSERT_TRUE(primitives::x25519(a, bob_public, one));
    ASSERT_TRUE(primitives::x25519(b, alice_public, two));
    EXPECT_EQ(to_hex(one), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_EQ(one, two);
}

TEST(CryptoPrimitives, X25519RefusesSmallOrderPeersAsNonContributory) {
    // Clamping makes the scalar a multiple of 8, so a point whose order divides 8 ends at the
    // identity whatever the secret is. The shared value would be all zeros, known to everyone,
    // which is why these peers are refused.
    const auto secret = quorvane_sync::testing::counting32(0x11);
    // Points of order 1, 2, 4 and 8 (and a non-canonical encoding of one).
    const char* peers[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    };
    for (const char* hex : peers) {
        const auto bytes = from_hex(hex);
        std::array<std::uint8_t, 32> peer{};
        std::copy(bytes.begin(), bytes.end(), peer.begin());
        std::array<std::uint8_t, 32> shared{};
        // The nonzero fill makes the last check count: zeros after the refusal must have been
        // written by x25519 and cannot be left over from initialisation.
        shared.fill(0xAA);
        auto result = primitives::x25519(secret, peer, shared);
        ASSERT_FALSE(result) << hex;
        EXPECT_EQ(result.error(), primitives::X25519Refusal::NonContributory) << hex;
        EXPECT_EQ(shared, (std::array<std::uint8_t, 32>{})) << hex;
    }
}

TEST(SecretBuffers, AreWipedWhenMovedFromAndPrintAsTheirLengthOnly) {
    crypto::SecretBytes a(std::vector<std::uint8_t>{1, 2, 3});
    crypto::SecretBytes b = std::move(a);
    EXPECT_EQ(a.size(), 0u);  // NOLINT: the moved-from buffer holds nothing
    EXPECT_EQ(b.size(), 3u);
    EXPECT_EQ(b.debug(), "SecretBytes(3 bytes)");
    std::ostringstream printed;
    // GoogleTest calls PrintTo when it prints a value in a failed assertion, so this overload
    // decides whether secret bytes reach a test log.
    PrintTo(b, &printed);
    EXPECT_EQ(printed.str(), "SecretBytes(3 bytes)");

    auto key = AccountKey::of(quorvane_sync::testing::counting32(9));
    auto moved = std::move(key);
    // AccountKey keeps its 32 bytes when moved from, unlike SecretBytes, whose size drops to 0.
    // The wipe therefore shows as 64 zero digits.
    EXPECT_EQ(to_hex(key.bytes()), std::string(64, '0'));  // NOLINT: wiped on move
    EXPECT_EQ(moved.bytes()[0], 9);
    std::ostringstream key_printed;
    PrintTo(moved, &key_printed);
    // The key's first byte is 9, so a hex dump of it would contain 09. Finding none shows that the
    // printed form leaves the contents out.
    EXPECT_EQ(key_printed.str().find("09"), std::string::npos);
}

// True exactly when `out << value` compiles for T. A type without the operator gives false here
// instead of a compile error.
template <class T>
constexpr bool prim_streamable = requires(std::ostream& out, const T& value) { out << value; };

TEST(SecretBuffers, HaveNoStreamOperator) {
    // Checked while compiling, so giving one of these types a stream operator breaks the build
    // before a test can run. The std::string line shows that the trait can be true; without it, a
    // trait that is false for everything would pass.
    static_assert(!prim_streamable<crypto::SecretBytes>);
    static_assert(!prim_streamable<AccountKey>);
    static_assert(!prim_streamable<crypto::Key>);
    static_assert(prim_streamable<std::string>);
}

TEST(SecretBuffers, CompareEveryByte) {
    const auto base = quorvane_sync::testing::counting32(0);
    const auto same = AccountKey::of(base);
    for (std::size_t at : {0u, 15u, 31u}) {
        auto changed = base;
        changed[at] ^= 0x80;
        EXPECT_FALSE(AccountKey::of(changed) == same) << at;
    }
    EXPECT_TRUE(AccountKey::of(base) == same);
    // The longer value only adds a zero byte. A comparison that looked at the common length alone,
    // or padded the shorter one with zeros, would wrongly call them equal.
    EXPECT_FALSE(crypto::SecretBytes(std::vector<std::uint8_t>{1, 2}) ==
                 crypto::SecretBytes(std::vector<std::uint8_t>{1, 2, 0}));
}

}  // namespace
