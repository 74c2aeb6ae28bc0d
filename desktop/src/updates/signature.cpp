/*
 * Reads public key and signature documents and checks a package's bytes against them with OpenSSL.
 * Both kinds of document are split by `document_lines`, and their binary lines pass through
 * `base64_decode` and an exact length test before any byte is picked out by position.
 * `verify_signature` makes two Ed25519 checks, first over the package and then over the comment,
 * and answers the comment only when both hold. That answer is what `signed_version` is meant to
 * read.
 */
#include "updates/signature.hpp"

#include "quorvane_support/base64.hpp"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace quorvane::updates {

namespace {

using quorvane_support::fail;

// The space at the end belongs to each prefix. `verify_signature` cuts the comment's text at
// exactly this length, so a changed prefix changes which bytes are checked as signed.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

const std::string kMalformed = "the update's signature is malformed";

// The document's lines without their ends; a last line end is optional, a
// carriage return before a line end is dropped.
std::vector<std::string_view> document_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // A final line end leaves the text empty and adds no line, so "a\nb\n" and "a\nb" both give
    // two. An extra blank line at the end does count, and the callers' exact line counts then
    // refuse the document.
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool ed25519_holds(const std::array<std::uint8_t, 32>& key, std::string_view signature,
                   std::string_view message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
        &EVP_PKEY_free);
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses a
    // digest named here.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Only 1 means the signature holds. A mismatch gives 0 and other errors may give a negative
    // value, so testing for non-zero would accept failures.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, EVP_blake2b512(), nullptr) != 1 ||
        length != 64)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
    // A document line is never empty; otherwise only the canonical form.
    if (text.empty()) return std::nullopt;
    auto bytes = quorvane_support::base64::decode(text);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::string base64_encode(std::string_view bytes) { return quorvane_support::base64::encode(bytes); }

quorvane_support::Result<PublicKey, std::string> read_public_key_document(
    std::string_view document) {
    const auto lines = document_lines(document);
    const std::string bad = "the update key is malformed";
    if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return fail(bad);
    const auto raw = base64_decode(lines[1]);
    // 42 is 2 bytes of algorithm, 8 of key id and 32 of key. The length is tested first, which
    // keeps the fixed offsets below in range: the id is at 2 to 9 and the key at 10 to 41.
    if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return fail(bad);
    PublicKey key;
    for (std::size_t i = 0; i < 8; ++i) key.id[i] = static_cast<std::uint8_t>((*raw)[2 + i]);
    for (std::size_t i = 0; i < 32; ++i) key.key[i] = static_cast<std::uint8_t>((*raw)[10 + i]);
    return key;
}

quorvane_support::Result<PublicKey, std::string> read_public_key(std::string_view configured) {
    const auto document = base64_decode(configured);
    if (!document) return fail(std::string("the update key is malformed"));
    return read_public_key_document(*document);
}

quorvane_support::Result<std::string, std::string> verify_signature(const PublicKey& key,
                                                                    std::string_view signature,
                                                                    std::string_view bytes) {
    const auto lines = document_lines(signature);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return fail(kMalformed);
    const auto first = base64_decode(lines[1]);
    const auto global = base64_decode(lines[3]);
    // 74 is 2 bytes of algorithm, 8 of key id and 64 of signature; the second signature stands
    // alone in its 64.
    if (!first || first->size() != 74 || !global || global->size() != 64) return fail(kMalformed);
    const std::string_view algorithm = std::string_view(*first).substr(0, 2);
    if (algorithm != "Ed" && algorithm != "ED") return fail(kMalformed);
    // Comparing the ids first gives a package signed with a different key its own message instead
    // of a plain mismatch.
    for (std::size_t i = 0; i < 8; ++i) {
        if (static_cast<std::uint8_t>((*first)[2 + i]) != key.id[i])
            return fail(std::string("the update was signed with another key"));
    }
    const std::string_view sig = std::string_view(*first).substr(10, 64);
    std::optional<std::string> digest;
    // "ED" signs the 64-byte digest and "Ed" the bytes themselves. `digest` stays unset for "Ed",
    // and the call below chooses the message by that.
    if (algorithm == "ED") {
        digest = blake2b512(bytes);
        if (!digest) return fail(std::string("the update's digest could not be computed"));
    }
    if (!ed25519_holds(key.key, sig, digest ? std::string_view(*digest) : bytes))
        return fail(std::string("the update's signature does not match it"));
    const std::string_view comment = lines[2].substr(kTrusted.size());
    // Rebuilds what the second signature covers: the 64 raw signature bytes, then the comment
    // without its prefix. For the comment "version:1.2.0" that is 64 + 13 = 77 bytes. Including
    // the first signature ties the comment to this package, so a comment from another signature
    // document does not fit.
    std::string signed_part(sig);
    signed_part.append(comment);
    if (!ed25519_holds(key.key, *global, signed_part))
        return fail(std::string("the update's trusted comment does not match its signature"));
    return std::string(comment);
}

// Looks at whole words parted by a space or tab: "file:a version:1.2.0" gives "1.2.0", while
// "subversion:2" does not match. Blanks in a row give empty words, which are passed over.
std::optional<std::string> signed_version(std::string_view trusted_comment) {
    constexpr std::string_view kWord = "version:";
    std::optional<std::string> found;
    while (!trusted_comment.empty()) {
        const auto end = trusted_comment.find_first_of(" \t");
        const std::string_view word = trusted_comment.substr(0, end);
        if (word.starts_with(kWord)) {
            // Two version words are no answer at all.
            if (found) return std::nullopt;
            found = std::string(word.substr(kWord.size()));
        }
        if (end == std::string_view::npos) break;
        trusted_comment.remove_prefix(end + 1);
    }
    // "version: 1.2.0" ends up here: the blank closes the word right after the colon, so the name
    // is empty and counts as none.
    if (found && found->empty()) return std::nullopt;
    return found;
}

}  // namespace quorvane::updates
