/*
 * Checks the device's signing key and its request proofs, the random values behind them, and the
 * names that count as sync keys. The collaborators are replaced by an in-memory store, scripted
 * random sources and a clock fixed at one second, which makes failures and exact values
 * repeatable. A proof is tested from outside: it is split into fields, the signed message is
 * rebuilt from them, and OpenSSL verifies the signature with the binding's public key. The failure
 * tests also look into the store, to see that a failed call left it as it was.
 */
#include "auth/device_binding.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>
#include <regex>
#include <sstream>

#include "auth/sync_key_items.hpp"

namespace {

using namespace quorvane::auth;

// A store in memory: the binding's logic is under test, not the keychain.
class MapStore : public SecretStore {
public:
    AuthResult<std::optional<SecretBytes>> get(std::string_view item) override {
        ++reads;
        auto found = items.find(std::string(item));
        // A missing item is a success holding no value, which lets callers tell "not there yet"
        // from a store that failed.
        if (found == items.end()) return std::optional<SecretBytes>{};
        return std::optional<SecretBytes>(found->second);
    }
    AuthResult<void> set(std::string_view item, std::span<const std::uint8_t> value) override {
        // Refusing before the map is touched means a failed write leaves no trace, which a later
        // test relies on.
        if (refuse_writes)
            return quorvane_support::fail(quorvane::error::BridgeError::sync("keychain write: no"));
        items[std::string(item)] = SecretBytes(value.begin(), value.end());
        return {};
    }
    AuthResult<void> remove(std::string_view item) override {
        items.erase(std::string(item));
        return {};
    }
    std::map<std::string, SecretBytes> items;
    bool refuse_writes = false;
    int reads = 0;
};

// Bytes from a counter, never the same twice.
RandomSource counting_random() {
    // The counter lives behind a shared pointer, so copies of the source carry on from one another
    // instead of starting again at 1.
    auto next = std::make_shared<std::uint8_t>(1);
    return [next](std::span<std::uint8_t> out) -> quorvane_support::Result<void, std::string> {
        for (auto& b : out) b = (*next)++;
        return {};
    };
}

RandomSource failing_random() {
    return [](std::span<std::uint8_t>) -> quorvane_support::Result<void, std::string> {
        return quorvane_support::fail(std::string("no source"));
    };
}

// The default source is made anew on each call, so every binding built this way starts its own
// count. The clock returns the same instant however often it is read.
BindingSources at_second(std::int64_t seconds, RandomSource random = counting_random()) {
    return {std::move(random), [seconds] {
                return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
            }};
}

// Splits "v=1 ts=… jti=… sig=…" at the blanks and keeps what follows the first equals sign, so
// index 1 is the time, 2 the jti and 3 the signature.
std::vector<std::string> fields(const std::string& proof) {
    std::istringstream in(proof);
    std::vector<std::string> out;
    for (std::string f; in >> f;) out.push_back(f.substr(f.find('=') + 1));
    return out;
}

std::vector<std::uint8_t> unbase64url(std::string text) {
    // OpenSSL decodes the standard alphabet with padding, so both are restored first: an
    // 86-character signature grows to 88.
    for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (text.size() % 4) text.push_back('=');
    std::vector<std::uint8_t> out(text.size());
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    // `EVP_DecodeBlock` counts padding as zero bytes. For 88 characters it reports 66, and taking
    // off the two padded ones leaves the 64 of an Ed25519 signature.
    out.resize(static_cast<std::size_t>(n) - (text.ends_with("==")  ? 2
                                              : text.ends_with("=") ? 1
                                                                    : 0));
    return out;
}

bool verifies(const DeviceBinding& binding, const std::string& message,
              const std::vector<std::uint8_t>& sig) {
    EVP_PKEY* key =
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, binding.public_key().data(), 32);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so no digest is named, and OpenSSL accepts it just through the
    // one-shot verify call. A failed setup skips the verify, and both objects are still freed
    // below.
    const bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                    EVP_DigestVerify(ctx, sig.data(), sig.size(),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

TEST(DeviceBinding, ProofIsWellFormedAndVerifiesOverTheSixLines) {
    MapStore store;
    auto binding = DeviceBinding::load_or_create(store, at_second(1'700'000'000));
    ASSERT_TRUE(binding);
    const std::string body = "{\"a\":1}";
    const std::vector<std::uint8_t> body_bytes(body.begin(), body.end());

    // The lengths follow from the bytes: a 16-byte jti is 32 hex digits, and a 64-byte signature
    // is 86 base64url characters without padding.
    const std::regex form("^v=1 ts=[0-9]+ jti=[0-9a-f]{32} sig=[A-Za-z0-9_-]{86}$");
    const std::string first = binding->proof_now("POST", "/v1/ask", body_bytes);
    const std::string second = binding->proof_now("POST", "/v1/ask", body_bytes);
    ASSERT_TRUE(std::regex_match(first, form)) << first;
    ASSERT_TRUE(std::regex_match(second, form)) << second;

    const auto a = fields(first), b = fields(second);
    EXPECT_EQ(a[1], "1700000000");
    EXPECT_EQ(a[1], b[1]);  // same second
    // Time, path and body are all equal, so the fresh jti is what sets the two proofs apart; being
    // signed, it changes the signature too.
    EXPECT_NE(a[2], b[2]);
    EXPECT_NE(a[3], b[3]);

    // The order of the lines is part of the format: label, method, path, body digest, time, jti,
    // with no newline after the last.
    const std::string message = std::string(kProofLabel) + "\nPOST\n/v1/ask\n" +
                                body_digest(body_bytes) + "\n" + a[1] + "\n" + a[2];
    EXPECT_TRUE(verifies(*binding, message, unbase64url(a[3])));
    // Another path under the same signature does not verify.
    std::string tampered = message;
    tampered.replace(tampered.find("/v1/ask"), 7, "/v1/stt");
    EXPECT_FALSE(verifies(*binding, tampered, unbase64url(a[3])));
}

TEST(DeviceBinding, EmptyBodyDigestAndClockFallbacks) {
    // A request without a body still signs a digest, here 32 bytes as 43 unpadded base64url
    // characters.
    EXPECT_EQ(body_digest({}), "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");

    MapStore store;
    // The seed is stored with a working source first. Loading it then needs no randomness, so the
    // failing source below can affect nothing but the jti.
    ASSERT_TRUE(DeviceBinding::load_or_create(store, at_second(0)));
    // The random source fails: the jti is the clock's nanoseconds; a clock
    // before 1970 reads as 0.
    auto binding = DeviceBinding::load(store, at_second(258, failing_random()));
    ASSERT_TRUE(binding && binding->has_value());
    const auto f = fields((*binding)->proof_now("GET", "/v1/sync/live", {}));
    EXPECT_EQ(f[1], "258");
    // 258 seconds are 258,000,000,000 ns, or 3c11ff9400 in hex. Those ten digits are filled up
    // with 22 zeros to the usual 32.
    EXPECT_EQ(f[2],
              "0000000000000000000000"
              "3c11ff9400");  // 258e9 ns, big-endian
    auto early = DeviceBinding::load(store, at_second(-5));
    EXPECT_EQ(fields((*early)->proof_now("GET", "/", {}))[1], "0");
}

TEST(DeviceBinding, SeedIsMadeOnceAndKept) {
    MapStore store;
    // Plain loading does not create a seed: an empty store gives a success with nothing in it.
    EXPECT_FALSE(DeviceBinding::load(store)->has_value());
    auto made = DeviceBinding::load_or_create(store);
    ASSERT_TRUE(made);
    ASSERT_EQ(store.items.at("device-binding-seed").size(), 32u);
    auto again = DeviceBinding::load_or_create(store);
    ASSERT_TRUE(again);
    // The key pair comes from the stored seed, so equal public keys show that the second call read
    // the seed and did not make another.
    EXPECT_EQ(made->public_key(), again->public_key());
    EXPECT_EQ((*DeviceBinding::load(store))->public_key(), made->public_key());
}

TEST(DeviceBinding, BadSeedOrFailuresAreReturnedAndNothingIsOverwritten) {
    MapStore store;
    // One byte short. Even the creating call must refuse it, because putting a new seed in its
    // place would silently change the device's identity.
    store.items["device-binding-seed"] = SecretBytes(31, 7);
    EXPECT_EQ(DeviceBinding::load(store).error().text(), "device-binding seed is not 32 bytes");
    EXPECT_EQ(DeviceBinding::load_or_create(store).error().text(),
              "device-binding seed is not 32 bytes");
    EXPECT_EQ(store.items.at("device-binding-seed"), SecretBytes(31, 7));

    MapStore refusing;
    refusing.refuse_writes = true;
    // A seed that could not be saved yields no binding; otherwise the device would have a
    // different key after the next start.
    EXPECT_EQ(DeviceBinding::load_or_create(refusing).error().text(), "keychain write: no");
    EXPECT_TRUE(refusing.items.empty());

    MapStore empty;
    auto no_source = DeviceBinding::load_or_create(empty, at_second(1, failing_random()));
    // Randomness is drawn before anything is written, so its failure leaves the store empty.
    EXPECT_EQ(no_source.error().text(), "os entropy: no source");
    EXPECT_TRUE(empty.items.empty());
}

TEST(Randomness, DeviceIdsCarryVersionAndVariantBits) {
    // The fills show that the fixed bits are forced both on and off. For byte 8, 0x00 becomes 80,
    // 0xFF becomes BF and 0x5A becomes 9A, all within the allowed 8, 9, A or B.
    for (std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x5A}}) {
        RandomSource constant =
            [fill](std::span<std::uint8_t> out) -> quorvane_support::Result<void, std::string> {
            for (auto& b : out) b = fill;
            return {};
        };
        auto id = new_device_id(constant);
        ASSERT_TRUE(id);
        const std::string& text = id->text();  // byte 6 is at 14, byte 8 at 19
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    }
    EXPECT_EQ(new_device_id(failing_random()).error().text(), "os entropy: no source");
}

TEST(Randomness, EntropyRetriesDegenerateReadsFourTimes) {
    int reads = 0;
    RandomSource stuck =
        [&](std::span<std::uint8_t> out) -> quorvane_support::Result<void, std::string> {
        ++reads;
        // A block of one repeated byte counts as degenerate even when it is not zero.
        for (auto& b : out) b = 0x11;
        return {};
    };
    EXPECT_EQ(os_entropy32(stuck).error().text(),
              "the OS RNG returned degenerate entropy four times");
    EXPECT_EQ(reads, 4);

    reads = 0;
    RandomSource recovers =
        [&](std::span<std::uint8_t> out) -> quorvane_support::Result<void, std::string> {
        ++reads;
        // `reads` is raised before the fill, so the first three reads are all zeros and the fourth
        // is 0 to 31. This shows the last permitted try is still used.
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = reads < 4 ? 0 : static_cast<std::uint8_t>(i);
        return {};
    };
    auto entropy = os_entropy32(recovers);
    ASSERT_TRUE(entropy);
    EXPECT_EQ(entropy->bytes()[31], 31);
    // A source that reports failure gives its own error, distinct from one that delivers poor
    // bytes.
    EXPECT_EQ(os_entropy32(failing_random()).error().text(), "os entropy: no source");
    EXPECT_TRUE(os_entropy32());  // the real source
}

TEST(Randomness, JtiIsLowerCaseHexInByteOrder) {
    // The values under 0x10 check that each byte keeps its leading zero; without it, the text
    // would be shorter and ambiguous.
    const std::uint8_t bytes[] = {0x00, 0xAB, 0x0F, 0xF0};
    EXPECT_EQ(proof_jti(bytes), "00ab0ff0");
}

TEST(SyncKeyItems, MatchWholeNamesAndPrefixes) {
    const std::string account = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    // Some names match whole, others by a prefix ending in "@". What follows the "@" need not be
    // an account id, as "retired-device@x" shows.
    for (const std::string& name : std::vector<std::string>{
             "k-dev", "k-acct", "sync-accounts", "k-dev@" + account, "k-acct@" + account,
             "minting-keys@" + account, "retired-device@x", "left-rows@x"})
        EXPECT_TRUE(is_sync_key_item(name)) << name;
    // Near misses: a character too many, a character too few, and other stored items such as the
    // binding's own seed, which must not be taken for sync keys.
    for (std::string_view name :
         {"k-devX", "k-dev-", "k-acc", "sync-accounts2", "auth-session", "device-binding-seed", ""})
        EXPECT_FALSE(is_sync_key_item(name)) << name;
}

}  // namespace
