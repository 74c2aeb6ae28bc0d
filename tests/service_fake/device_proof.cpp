/*
 * Checks a request's signed proof header against a device key, and decodes that key from Base64
 * text. proof_problem decides whether a proof is needed and leaves the check to proof_holds, which
 * splits the header, rebuilds the signed message from the request and has OpenSSL verify it.
 * Nothing is kept between calls.
 */
#include "device_proof.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <map>
#include <vector>

namespace quorvane::testing {

namespace {

// Each character adds 6 bits and a byte leaves once 8 are held: "TWE=" gives 19, 22 and 4, hence
// the bytes 77 and 97. Standard Base64 stops at the first "=", the URL form rejects it. Leftover
// bits are dropped.
std::optional<std::vector<std::uint8_t>> decode64(std::string_view text, bool url) {
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        if (c >= '0' && c <= '9') v = c - '0' + 52;
        if (c == (url ? '-' : '+')) v = 62;
        if (c == (url ? '_' : '/')) v = 63;
        if (c == '=' && !url) break;
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> held));
        }
    }
    return out;
}

std::string encode64url(const unsigned char* bytes, std::size_t n) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < n; ++i) {
        bits = (bits << 8) | bytes[i];
        held += 8;
        while (held >= 6) {
            held -= 6;
            out.push_back(kAlphabet[(bits >> held) & 63]);
        }
    }
    // Fills the last group with zero bits: a 32-byte digest gives 42 characters and leaves 4 bits,
    // shifted by 2 into a 43rd.
    if (held > 0) out.push_back(kAlphabet[(bits << (6 - held)) & 63]);
    return out;
}

}  // namespace

std::optional<DeviceKey> device_key_of(std::string_view base64) {
    auto bytes = decode64(base64, false);
    // The copy below writes every decoded byte, so a longer text would overrun the key's array.
    if (!bytes || bytes->size() != 32) return std::nullopt;
    DeviceKey key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

bool proof_holds(std::string_view header, const DeviceKey& key, std::string_view method, std::string_view target,
                 std::string_view body) {
    std::map<std::string, std::string, std::less<>> parts;
    while (!header.empty()) {
        const auto space = header.find(' ');
        const std::string_view part = header.substr(0, space);
        const auto eq = part.find('=');
        if (eq == std::string_view::npos) return false;
        // Splits at the first "=", so a value may hold more of them; of two parts with one name
        // the first wins.
        parts.emplace(std::string(part.substr(0, eq)), std::string(part.substr(eq + 1)));
        if (space == std::string_view::npos) break;
        header.remove_prefix(space + 1);
    }
    if (parts["v"] != "1" || parts["ts"].empty() || parts["jti"].empty()) return false;
    // A missing sig reads as empty text, which decodes to no bytes and fails the size test.
    auto signature = decode64(parts["sig"], true);
    if (!signature || signature->size() != 64) return false;

    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest);
    std::string message = "quorvane-device-proof-v1\n";
    message.append(method).append("\n").append(target).append("\n");
    message.append(encode64url(digest, sizeof digest)).append("\n");
    message.append(parts["ts"]).append("\n").append(parts["jti"]);

    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 hashes the message itself, so no digest is named. OpenSSL can report errors as
    // negative numbers, so only 1 counts as a match; both frees below accept null.
    const bool holds = pkey && context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, pkey) == 1 &&
                       EVP_DigestVerify(context, signature->data(), signature->size(),
                                        reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(pkey);
    return holds;
}

std::string proof_problem(const std::optional<DeviceKey>& trusted, std::string_view header, std::string_view method,
                          std::string_view target, std::string_view body) {
    if (!trusted) return {};
    if (header.empty()) return "device proof missing";
    if (!proof_holds(header, *trusted, method, target, body)) return "bad device proof";
    return {};
}

}  // namespace quorvane::testing
