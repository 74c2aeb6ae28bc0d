/*
 * Wraps libcrypto's SHA-256, HMAC, HKDF, ChaCha20-Poly1305, X25519 and random generator in
 * functions that take spans. Failures are split in two: those that no ordinary input should cause
 * print a line and abort, while a message that does not authenticate, a refused key exchange or a
 * failed random draw is reported to the caller. Sealing and opening follow one path: set up a
 * context, feed the associated data, then the body, and produce or check the tag at the end.
 */
#include "quorvane_sync/crypto_primitives.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/proverr.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace quorvane_sync::primitives {
namespace {

// Ends the process, so it is meant for failures a caller could not handle; code after a failed
// check may take success for granted.
[[noreturn]] void primitive_failed(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// Fetched once; libcrypto's method objects may be shared between threads.
EVP_KDF* hkdf_method() {
    // Set up on the first call, while other threads that arrive wait for it. It is not freed, so
    // the pointer stays valid until the process ends.
    static EVP_KDF* const kdf = [] {
        EVP_KDF* fetched = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
        if (fetched == nullptr) primitive_failed("libcrypto offers no HKDF");
        return fetched;
    }();
    return kdf;
}

EVP_MAC* hmac_method() {
    static EVP_MAC* const mac = [] {
        EVP_MAC* fetched = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        if (fetched == nullptr) primitive_failed("libcrypto offers no HMAC");
        return fetched;
    }();
    return mac;
}

const EVP_CIPHER* aead_method() {
    static EVP_CIPHER* const cipher = [] {
        EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
        if (fetched == nullptr) primitive_failed("libcrypto offers no ChaCha20-Poly1305");
        return fetched;
    }();
    return cipher;
}

// The AEAD takes int lengths; feeds longer inputs in pieces.
template <class Step>
bool in_pieces(std::span<const std::uint8_t> bytes, Step&& step) {
    // 1 GiB fits an int. An input of 2.5 GiB goes out at offsets 0, 1 GiB and 2 GiB, the last with
    // half a piece; an empty input makes no call and counts as success.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        const std::size_t n = std::min(kPiece, bytes.size() - at);
        if (!step(at, static_cast<int>(n))) return false;
    }
    return true;
}

CipherCtx aead_context(std::span<const std::uint8_t, 32> key,
                       std::span<const std::uint8_t, 12> nonce, bool encrypt) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex2(ctx.get(), aead_method(), key.data(), nonce.data(),
                                   encrypt ? 1 : 0, nullptr) != 1)
        primitive_failed("ChaCha20-Poly1305 could not be set up");
    return ctx;
}

bool feed_aad(EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t> aad) {
    int len = 0;
    return in_pieces(aad, [&](std::size_t at, int n) {
        // A null output pointer tells libcrypto that these bytes are associated data: they enter
        // the tag but produce no output, and they must be fed before any of the body.
        return EVP_CipherUpdate(ctx, nullptr, &len, aad.data() + at, n) == 1;
    });
}

// Gives null when libcrypto refuses the bytes, so callers must test the result before use.
Pkey x25519_key(std::span<const std::uint8_t, 32> bytes, bool secret) {
    return Pkey(secret ? EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes.data(), 32)
                       : EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes.data(), 32));
}

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> bytes) { return sha256_of({bytes}); }

Sha256Digest sha256_of(std::initializer_list<std::span<const std::uint8_t>> parts) {
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    // Parts are hashed back to back with no lengths between them, so {ab, c} and {a, bc} give the
    // same digest; callers need fixed widths or framing of their own to tell them apart. After a
    // failure the remaining steps are skipped.
    for (const auto& part : parts) ok = ok && EVP_DigestUpdate(ctx, part.data(), part.size()) == 1;
    ok = ok && EVP_DigestFinal_ex(ctx, digest.data(), &length) == 1 && length == digest.size();
    EVP_MD_CTX_free(ctx);
    // Only an allocation failure inside libcrypto can get here.
    if (!ok) primitive_failed("SHA-256 through libcrypto failed");
    return digest;
}

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) {
    auto* ctx = static_cast<EVP_MD_CTX*>(ctx_);
    if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        primitive_failed("SHA-256 through libcrypto failed");
    }
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256Stream::add(std::span<const std::uint8_t> bytes) {
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size()) != 1) {
        primitive_failed("SHA-256 through libcrypto failed");
    }
}

// Closes the context without starting it anew, so call it once and add nothing afterwards.
Sha256Digest Sha256Stream::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), digest.data(), &length) != 1 || length != digest.size()) {
        primitive_failed("SHA-256 through libcrypto failed");
    }
    return digest;
}

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    Sha256Digest out{};
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(hmac_method());
    char digest_name[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
        OSSL_PARAM_construct_end(),
    };
    // HMAC accepts an empty key; libcrypto wants a non-null pointer for it.
    static const std::uint8_t kNoKey = 0;
    std::size_t length = 0;
    const bool ok = ctx != nullptr &&
                    EVP_MAC_init(ctx, key.empty() ? &kNoKey : key.data(), key.size(), params) == 1 &&
                    EVP_MAC_update(ctx, message.data(), message.size()) == 1 &&
                    EVP_MAC_final(ctx, out.data(), &length, out.size()) == 1 && length == out.size();
    EVP_MAC_CTX_free(ctx);
    if (!ok) primitive_failed("HMAC-SHA256 through libcrypto failed");
    return out;
}

void hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                 std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(hkdf_method());
    char digest_name[] = "SHA256";
    static std::uint8_t kEmpty = 0;
    // An absent salt is the hash length of zeros, which HMAC treats exactly as
    // an empty key; libcrypto is given none rather than a zero-length one.
    OSSL_PARAM params[5];
    // Counts the slots in use, so that a skipped salt or info leaves no gap and the end marker
    // follows the last real entry. With both present all five slots are taken.
    std::size_t n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest_name, 0);
    // The cast is there because the parameter type holds non-const pointers; the derive only reads
    // the key. An empty input gets the address of a real byte in place of a possible null.
    params[n++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_KEY, ikm.empty() ? &kEmpty : const_cast<std::uint8_t*>(ikm.data()),
        ikm.size());
    if (!salt.empty())
        params[n++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size());
    if (!info.empty())
        params[n++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.data()), info.size());
    params[n] = OSSL_PARAM_construct_end();
    // HKDF with SHA-256 yields at most 255 blocks of 32 bytes, 8160 in all; an empty or longer
    // request ends in the abort below.
    const bool ok = ctx != nullptr && !out.empty() && out.size() <= 255 * 32 &&
                    EVP_KDF_derive(ctx, out.data(), out.size(), params) == 1;
    EVP_KDF_CTX_free(ctx);
    if (!ok) primitive_failed("HKDF output length is a compile-time constant well under 255*32");
}

std::vector<std::uint8_t> chacha20_poly1305_seal(std::span<const std::uint8_t, 32> key,
                                                 std::span<const std::uint8_t, 12> nonce,
                                                 std::span<const std::uint8_t> aad,
                                                 std::span<const std::uint8_t> plaintext) {
    CipherCtx ctx = aead_context(key, nonce, true);
    // The last 16 bytes take the tag, which is the layout chacha20_poly1305_open expects.
    std::vector<std::uint8_t> out(plaintext.size() + 16);
    int len = 0;
    // A stream cipher gives out as many bytes as it takes in, so input and output share their
    // offsets and any other count is a failure.
    bool ok = feed_aad(ctx.get(), aad) && in_pieces(plaintext, [&](std::size_t at, int n) {
                  return EVP_CipherUpdate(ctx.get(), out.data() + at, &len, plaintext.data() + at,
                                          n) == 1 &&
                         len == n;
              });
    // The tag can be fetched only after the final step, which adds no ciphertext of its own.
    ok = ok && EVP_CipherFinal_ex(ctx.get(), out.data() + plaintext.size(), &len) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, 16,
                             out.data() + plaintext.size()) == 1;
    if (!ok) primitive_failed("ChaCha20-Poly1305 encryption fails only above 256 GiB");
    return out;
}

bool chacha20_poly1305_open(std::span<const std::uint8_t, 32> key,
                            std::span<const std::uint8_t, 12> nonce,
                            std::span<const std::uint8_t> aad, std::span<const std::uint8_t> sealed,
                            std::span<std::uint8_t> out) {
    // Tested first because the subtraction would wrap for fewer than 16 bytes. The output must
    // match the body exactly: 40 sealed bytes need room for 24.
    if (sealed.size() < 16 || out.size() != sealed.size() - 16) return false;
    const auto body = sealed.first(sealed.size() - 16);
    std::array<std::uint8_t, 16> tag{};
    std::copy(sealed.end() - 16, sealed.end(), tag.begin());
    CipherCtx ctx = aead_context(key, nonce, false);
    int len = 0;
    // The expected tag is handed over up front and compared in the final step. Until that
    // succeeds, whatever the updates wrote to out is unverified.
    bool ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, 16, tag.data()) == 1 &&
              feed_aad(ctx.get(), aad) && in_pieces(body, [&](std::size_t at, int n) {
                  return EVP_CipherUpdate(ctx.get(), out.data() + at, &len, body.data() + at, n) ==
                             1 &&
                         len == n;
              });
    ok = ok && EVP_CipherFinal_ex(ctx.get(), out.data() + body.size(), &len) == 1;
    if (!ok) {
        // Erases the unverified plaintext, so that a caller who overlooks the result finds none of
        // it.
        if (!out.empty()) OPENSSL_cleanse(out.data(), out.size());
        ERR_clear_error();
    }
    return ok;
}

std::array<std::uint8_t, 32> x25519_public(std::span<const std::uint8_t, 32> secret) {
    std::array<std::uint8_t, 32> out{};
    Pkey key = x25519_key(secret, true);
    std::size_t length = out.size();
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), out.data(), &length) != 1 ||
        length != out.size())
        primitive_failed("X25519 public key through libcrypto failed");
    return out;
}

// Writes the shared secret to `shared` and refuses an all-zero result, which a peer key of low
// order produces whatever the own secret is. The buffer is meaningful only on success: it is
// untouched when the setup fails and erased when the derive fails.
quorvane_support::Result<void, X25519Refusal> x25519(std::span<const std::uint8_t, 32> secret,
                                                     std::span<const std::uint8_t, 32> peer,
                                                     std::span<std::uint8_t, 32> shared) {
    using quorvane_support::fail;
    Pkey own = x25519_key(secret, true);
    Pkey other = x25519_key(peer, false);
    if (!own || !other) {
        ERR_clear_error();
        return fail(X25519Refusal::Failed);
    }
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    std::size_t length = shared.size();
    // The peer is not validated here: the only property that matters, a
    // contributory result, is what the derive itself checks.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_derive_set_peer_ex(ctx.get(), other.get(), 0) != 1) {
        ERR_clear_error();
        return fail(X25519Refusal::Failed);
    }
    // Empties the thread's error queue, so that the error read after a failed derive belongs to
    // that derive.
    ERR_clear_error();
    if (EVP_PKEY_derive(ctx.get(), shared.data(), &length) != 1 || length != shared.size()) {
        // libcrypto refuses an all-zero result inside the derive and says so
        // with this reason; anything else is another failure.
        const unsigned long code = ERR_peek_last_error();
        ERR_clear_error();
        OPENSSL_cleanse(shared.data(), shared.size());
        // Reason numbers have a meaning only within one library, so both parts must match.
        if (ERR_GET_LIB(code) == ERR_LIB_PROV &&
            ERR_GET_REASON(code) == PROV_R_FAILED_DURING_DERIVATION)
            return fail(X25519Refusal::NonContributory);
        return fail(X25519Refusal::Failed);
    }
    // Should a later libcrypto hand the zero result back instead, it is
    // refused all the same.
    std::uint8_t any = 0;
    // Visits every byte instead of stopping at the first non-zero one, so the time taken does not
    // depend on the secret.
    for (std::uint8_t b : shared) any = static_cast<std::uint8_t>(any | b);
    if (any == 0) return fail(X25519Refusal::NonContributory);
    return {};
}

bool random_bytes(std::span<std::uint8_t> out) {
    if (out.empty()) return true;
    // 1 is the only success value; after false the buffer must not be used as random data.
    return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

}  // namespace quorvane_sync::primitives
