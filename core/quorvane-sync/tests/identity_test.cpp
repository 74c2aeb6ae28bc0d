/*
 * Checks that ids and keys are accepted only in their exact form. Device and account ids share one
 * table of UUID texts, since both parsers must agree, and keys and entropy are built from raw
 * bytes of the right length and content.
 */
#include "quorvane_sync/identity.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "quorvane_sync/crypto/key_material.hpp"

namespace {

using quorvane_sync::AccountId;
using quorvane_sync::DeviceId;

TEST(Identity, ParseAcceptsOnlyTheExactUuidFormAndUpperCasesIt) {
    struct Case {
        const char* text;
        const char* parsed;  // nullptr: refused
    };
    // The text in braces has 36 characters with its hyphens in place, so only the braces can get
    // it refused. Accepted texts come back in upper case, so two spellings of one id end up as the
    // same text.
    const Case cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
        {"0f8fad5bd9cb469fa16570867728950e", nullptr},       // no hyphens
        {"0f8fad5b-d9cb-469f-a165-70867728950", nullptr},    // 35 characters
        {"0f8fad5b-d9cb-469f-a165-70867728950e0", nullptr},  // 37 characters
        {"0f8fad5b-d9cb-469f-a165-70867728950g", nullptr},   // not hexadecimal
        {"0f8fad5b-d9cb-469f-a16570867728-950e", nullptr},   // hyphen moved
        {"{f8fad5b-d9cb-469f-a165-70867728950}", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto device = DeviceId::parse(c.text);
        auto account = AccountId::parse(c.text);
        if (c.parsed == nullptr) {
            EXPECT_FALSE(device) << c.text;
            EXPECT_FALSE(account) << c.text;
        } else {
            ASSERT_TRUE(device && account) << c.text;
            EXPECT_EQ(device->text(), c.parsed);
            EXPECT_EQ(account->text(), c.parsed);
        }
    }
}

TEST(Identity, FromBytesWritesTheHyphenatedText) {
    std::array<std::uint8_t, 16> bytes{};
    // i * 17 repeats one hexadecimal digit per byte, 0x00, 0x11 and so on up to 0xFF at i = 15, so
    // a byte out of place shows in the text.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 17);
    EXPECT_EQ(DeviceId::from_bytes(bytes).text(), "00112233-4455-6677-8899-AABBCCDDEEFF");
}

TEST(KeyMaterial, OnlyExactly32BytesMakeAKey) {
    const std::vector<std::uint8_t> b31(31, 1), b32(32, 1), b33(33, 1);
    EXPECT_FALSE(quorvane_sync::DeviceKey::from_bytes(b31));
    EXPECT_FALSE(quorvane_sync::AccountKey::from_bytes(b33));
    auto key = quorvane_sync::AccountKey::from_bytes(b32);
    ASSERT_TRUE(key);
    EXPECT_TRUE(std::equal(key->bytes().begin(), key->bytes().end(), b32.begin()));
}

TEST(KeyMaterial, EntropyRefusesAllEqualBytesOnly) {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(0xAB);
    EXPECT_FALSE(quorvane_sync::Entropy32::make(bytes));
    // One differing byte, here the last, is enough for the entropy to be accepted.
    bytes[31] = 0xAC;
    auto entropy = quorvane_sync::Entropy32::make(bytes);
    ASSERT_TRUE(entropy);
    EXPECT_EQ(entropy->bytes()[31], 0xAC);
}

}  // namespace
