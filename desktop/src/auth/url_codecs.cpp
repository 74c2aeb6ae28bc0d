/*
 * Turns random bytes into URL-safe texts and query strings into pairs and back, without shared
 * state. Pkce::make draws its verifier through random_urlsafe, and both the verifier and the
 * digest behind the challenge are written by base64url. urlencode and query_params are the two
 * directions of a query, built on percent_encode and percent_decode; the decoder accepts more than
 * the encoder writes, such as "+" for a space.
 */
#include "auth/url_codecs.hpp"

#include <openssl/sha.h>

#include <array>
#include <cstdint>

#include "quorvane_support/ascii.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::auth {

using error::BridgeError;
using quorvane_support::fail;
using quorvane_support::ascii::hex_value;

std::string base64url(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // The exact length, rounded up: 32 bytes give (128 + 2) / 3 = 43 characters.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    auto at = [&](std::size_t k) {
        // Through unsigned char first: where char is signed, a byte from 0x80 up would be
        // sign-extended and overwrite its neighbours' bits in v.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
    };
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make 24 bits, read as four 6-bit indexes: "Man" becomes "TWFu".
        const std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        // One byte left gives two characters, two give three; the missing low bits are zero. "M"
        // is 0x4D0000 here, indexes 19 and 16, so "TQ".
        const std::uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        if (rest == 2) out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

AuthResult<std::string> random_urlsafe(std::size_t n, const RandomSource& random) {
    std::string bytes(n, '\0');
    for (std::size_t done = 0; done < n;) {
        // The source is asked for at most 256 bytes at a time: n = 600 takes calls of 256, 256 and
        // 88. With n = 0 it is not called and the result is empty.
        const std::size_t piece = std::min<std::size_t>(256, n - done);
        auto filled =
            random(std::span(reinterpret_cast<std::uint8_t*>(bytes.data()) + done, piece));
        if (!filled)
            return fail(BridgeError::auth("the OS random source failed: " + filled.error()));
        done += piece;
    }
    return base64url(bytes);
}

std::string Pkce::challenge_of(std::string_view verifier) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    // Hashes the verifier's characters as sent, not the random bytes they encode, because the
    // token endpoint sees just the text.
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    return base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

AuthResult<Pkce> Pkce::make(const RandomSource& random) {
    auto verifier = QV_TRY(random_urlsafe(32, random));
    // Computed before the verifier is moved from in the next statement.
    std::string challenge = challenge_of(verifier);
    return Pkce{std::move(verifier), std::move(challenge)};
}

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // Unsigned, so that b >> 4 stays within 0 to 15 as an index. Bytes are encoded one by one:
        // "é" in UTF-8 becomes "%C3%A9".
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            b == '-' || b == '.' || b == '_' || b == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

std::string urlencode(const QueryPairs& pairs) {
    std::string out;
    for (const auto& [key, value] : pairs) {
        // Each pair writes at least its "=", so out is empty for the first pair alone, even when
        // keys and values are empty.
        if (!out.empty()) out += '&';
        out += percent_encode(key);
        out += '=';
        out += percent_encode(value);
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, a "/". The loop's own step passes the "%", so i skips
            // just the two digits.
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    // Repaired once all bytes are joined: a character such as "%C3%A9" arrives as two escapes, and
    // neither byte is valid UTF-8 alone.
    return quorvane_support::utf8::sanitize(bytes);
}

QueryPairs query_params(std::string_view query) {
    QueryPairs pairs;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        // Splitting comes before decoding, so an escaped "%26" or "%3D" stays part of its key or
        // value. "a=b=c" gives "a" and "b=c"; a bare "a" reads the same as "a=".
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty()) continue;
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos)
            pairs.emplace_back(percent_decode(piece), std::string());
        else
            pairs.emplace_back(percent_decode(piece.substr(0, eq)),
                               percent_decode(piece.substr(eq + 1)));
    }
    return pairs;
}

std::optional<std::string> param(const QueryPairs& pairs, std::string_view key) {
    for (const auto& [k, v] : pairs) {
        // The first of several equal keys wins. A key present without a value gives an empty text,
        // not nullopt.
        if (k == key) return v;
    }
    return std::nullopt;
}

}  // namespace quorvane::auth
