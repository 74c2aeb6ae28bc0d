/*
 * Turns a stored 32-byte seed into an Ed25519 key and signs a short text for a request with it.
 * Loading and creating both end in from_seed, which builds the libcrypto key and derives its
 * public half. proof_now joins the request's details, a timestamp and a one-off identifier into
 * the signed message. Copies of a binding share one const key, and signing makes a fresh context
 * per call, so nothing is carried from one proof to the next.
 */
#include "auth/device_binding.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <chrono>

namespace quorvane::auth {

using quorvane_support::fail;

struct DeviceBinding::Key {
    EVP_PKEY* pkey = nullptr;
    // Freeing null is a no-op in libcrypto, so a Key whose pkey was not built can be destroyed
    // too.
    ~Key() { EVP_PKEY_free(pkey); }
};

// Packs three bytes into 24 bits and emits them as four 6-bit characters, highest first: 4D 61 6E
// becomes "TWFu". Empty input gives an empty string.
std::string base64url(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // Exact unpadded length, the division rounding up: 1 byte needs 2 characters, 2 need 3, 32
    // need 43 and 64 need 86.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(n >> shift) & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two leftover bytes go in the top of the 24 bits with zeros below: 4D gives "TQ",
        // and 4D 61 gives "TWE".
        std::uint32_t n = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        if (rest == 2) out.push_back(kAlphabet[(n >> 6) & 63]);
    }
    return out;
}

std::string body_digest(std::span<const std::uint8_t> body) {
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
    SHA256(body.data(), body.size(), digest.data());
    return base64url(digest);
}

AuthResult<DeviceBinding> DeviceBinding::from_seed(std::span<const std::uint8_t> seed,
                                                   BindingSources sources) {
    auto key = std::make_shared<Key>();
    // libcrypto keeps its own copy of the seed, which is why callers can wipe theirs as soon as
    // from_seed returns.
    key->pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
    std::array<std::uint8_t, 32> public_key{};
    std::size_t length = public_key.size();
    if (key->pkey == nullptr ||
        EVP_PKEY_get_raw_public_key(key->pkey, public_key.data(), &length) != 1 ||
        length != public_key.size())
        return fail(error::BridgeError::sync("the device-binding key could not be built"));
    return DeviceBinding(std::move(key), public_key, std::move(sources));
}

AuthResult<std::optional<DeviceBinding>> DeviceBinding::load(SecretStore& store,
                                                             BindingSources sources) {
    auto seed = store.get(kDeviceBindingSeedItem);
    if (!seed) return fail(std::move(seed).error());
    // An absent item is a success with no binding, distinct from a store that could not be read;
    // load_or_create makes a seed only in the first case.
    if (!seed->has_value()) return std::optional<DeviceBinding>{};
    SecretBytes& bytes = **seed;
    // Refused, never repaired: the item stays as it is.
    if (bytes.size() != 32) {
        OPENSSL_cleanse(bytes.data(), bytes.size());
        return fail(error::BridgeError::sync("device-binding seed is not 32 bytes"));
    }
    auto binding = from_seed(bytes, std::move(sources));
    // Wiped before the result is examined, so the seed is cleared whether or not the key was
    // built.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    if (!binding) return fail(std::move(binding).error());
    return std::optional<DeviceBinding>(std::move(*binding));
}

AuthResult<DeviceBinding> DeviceBinding::load_or_create(SecretStore& store,
                                                        BindingSources sources) {
    // sources is copied here, not moved, because creating a seed below still needs its random
    // source.
    auto loaded = load(store, sources);
    if (!loaded) return fail(std::move(loaded).error());
    if (loaded->has_value()) return std::move(**loaded);

    std::array<std::uint8_t, 32> seed{};
    if (auto filled = fill_random(sources.random, seed); !filled)
        return fail(std::move(filled).error());
    // The seed is stored before a binding is built from it. If a binding were returned after a
    // failed write, the next start would find no seed and take on a different identity.
    if (auto stored = store.set(kDeviceBindingSeedItem, seed); !stored) {
        OPENSSL_cleanse(seed.data(), seed.size());
        return fail(std::move(stored).error());
    }
    auto binding = from_seed(seed, std::move(sources));
    OPENSSL_cleanse(seed.data(), seed.size());
    return binding;
}

std::string DeviceBinding::proof_now(std::string_view method, std::string_view path,
                                     std::span<const std::uint8_t> body) const {
    const auto since_epoch = sources_.clock().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A clock set before 1970 is reported as 0, so the timestamp carries no minus sign.
    const std::string ts = std::to_string(seconds < 0 ? 0 : seconds);

    std::array<std::uint8_t, 16> jti_bytes{};
    if (!sources_.random(jti_bytes)) {
        // A request can still be signed: the clock's nanoseconds, big-endian
        // in 128 bits, stand in for the random bytes.
        const auto nanos =
            std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
        std::uint64_t n = nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
        jti_bytes.fill(0);
        // Writes the lowest byte last and leaves the first eight at zero: n = 0x0102 puts 02 in
        // byte 15 and 01 in byte 14.
        for (int i = 15; i >= 8; --i, n >>= 8)
            jti_bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n);
    }
    const std::string jti = proof_jti(jti_bytes);

    // Six lines separated by newlines, with none after the last. Any change to their order or
    // separators alters the signed bytes and breaks verification. The returned header repeats only
    // ts and jti from these lines, and they must be the same strings that were signed.
    std::string message;
    message.append(kProofLabel).push_back('\n');
    message.append(method).push_back('\n');
    message.append(path).push_back('\n');
    message.append(body_digest(body)).push_back('\n');
    message.append(ts).push_back('\n');
    message.append(jti);

    std::array<std::uint8_t, 64> signature{};
    std::size_t length = signature.size();
    // Ed25519 does its own hashing, so the digest argument stays null and the whole message goes
    // through the one-shot call; libcrypto offers no update-and-finish signing for this key type.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool signed_ok =
        context != nullptr &&
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_->pkey) == 1 &&
        EVP_DigestSign(context, signature.data(), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(context);
    // Ed25519 signing over a valid key fails only when memory runs out; an
    // all-zero signature is then sent and the service refuses it.
    if (!signed_ok) signature.fill(0);
    return "v=1 ts=" + ts + " jti=" + jti + " sig=" + base64url(signature);
}

}  // namespace quorvane::auth
