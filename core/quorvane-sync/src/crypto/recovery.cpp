/*
 * Turns a 16-byte recovery secret into a code that a person can write down, and back again. The
 * bytes are cut into 26 five-bit symbols, a check symbol modulo 37 follows, and the whole stands
 * behind a fixed prefix in dashed groups. Parsing reverses these steps on looser input, allowing
 * either letter case, spaces and look-alike letters, and reports the first problem it meets as a
 * typed error. Both directions depend on the same alphabet, check function and bit order.
 */
#include "quorvane_sync/crypto/recovery.hpp"

#include <openssl/crypto.h>

#include <ostream>
#include <vector>

#include "quorvane_support/utf8.hpp"
#include "quorvane_sync/crypto/seal.hpp"
#include "domain_labels.hpp"

namespace quorvane_sync::crypto::recovery {

using quorvane_support::fail;

namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// Stand for the check values 32 to 36, which the 32-symbol alphabet cannot express.
constexpr std::string_view kCheckOnly = "*~$=U";
constexpr std::string_view kPrefix = "QV1";
constexpr std::size_t kSymbols = 27;

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The character as a quoted literal: 'U', '\n', '\'', '\u{7f}'.
std::string char_literal(char32_t c) {
    std::string out = "'";
    switch (c) {
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        case U'\t': out += "\\t"; break;
        case U'\0': out += "\\0"; break;
        case U'\'': out += "\\'"; break;
        case U'\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD) {
                static constexpr char kHex[] = "0123456789abcdef";
                std::string hex;
                for (char32_t v = c; v != 0 || hex.empty(); v >>= 4) hex.insert(hex.begin(), kHex[v & 0xF]);
                out += "\\u{" + hex + "}";
            } else {
                quorvane_support::utf8::append(out, c);
            }
    }
    return out + "'";
}

// The value of a symbol at `index`, or -1 when it may not stand there.
int symbol_value(char32_t c, std::size_t index) {
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    // The alphabet omits I, L and O, so they can be read as the digits they resemble. U is omitted
    // too but not mapped: it is valid only as the check symbol, with value 36.
    if (c == U'I' || c == U'L') c = U'1';
    if (c == U'O') c = U'0';
    // Must come before the cast, which would cut a wide character down to one that might match:
    // U+0141 would become A.
    if (c > 0x7F) return -1;
    const char ascii = static_cast<char>(c);
    if (const auto at = kAlphabet.find(ascii); at != std::string_view::npos)
        return static_cast<int>(at);
    if (index == kSymbols - 1) {
        if (const auto at = kCheckOnly.find(ascii); at != std::string_view::npos)
            return static_cast<int>(32 + at);
    }
    return -1;
}

// Reads the symbols as one base-32 number, reducing at each step so the running value stays below
// 37 * 32. Since 37 is prime and larger than any symbol value, one wrong data symbol or a swap of
// two different neighbours always changes the result.
unsigned check_value(const std::array<std::uint8_t, 26>& data) {
    unsigned check = 0;
    for (std::uint8_t s : data) check = (check * 32 + s) % 37;
    return check;
}

std::array<std::uint8_t, 26> symbols_of(std::span<const std::uint8_t, 16> bytes) {
    std::array<std::uint8_t, 26> out{};
    for (std::size_t s = 0; s < 26; ++s) {
        unsigned v = 0;
        for (std::size_t b = 0; b < 5; ++b) {
            const std::size_t bit = s * 5 + b;
            // Bits are taken from the top of each byte down. Symbol 1 covers bits 5 to 9, the low
            // three of byte 0 and the high two of byte 1. Symbol 25 runs past bit 127, so its two
            // lowest bits are zero padding.
            const unsigned set = bit < 128 ? (bytes[bit / 8] >> (7 - bit % 8)) & 1u : 0u;
            v = (v << 1) | set;
        }
        out[s] = static_cast<std::uint8_t>(v);
    }
    return out;
}

}  // namespace

std::string RecoveryError::message() const {
    switch (kind) {
        case Kind::WrongPrefix: return "a recovery code starts with " + std::string(kPrefix);
        case Kind::Length:
            return "expected " + std::to_string(kSymbols) + " symbols, found " + std::to_string(found);
        case Kind::BadSymbol:
            return "symbol " + std::to_string(at) + " is not valid here: " + char_literal(symbol);
        case Kind::CheckSymbol: return "the check symbol does not match";
        case Kind::PaddingBits: return "the padding bits are not zero";
    }
    return "the check symbol does not match";
}

std::string RecoveryError::debug() const {
    switch (kind) {
        case Kind::WrongPrefix: return "WrongPrefix";
        case Kind::Length: return "Length { found: " + std::to_string(found) + " }";
        case Kind::BadSymbol:
            return "BadSymbol { at: " + std::to_string(at) + ", symbol: " + char_literal(symbol) + " }";
        case Kind::CheckSymbol: return "CheckSymbol";
        case Kind::PaddingBits: return "PaddingBits";
    }
    return "CheckSymbol";
}

RecoveryCode::RecoveryCode(std::span<const std::uint8_t, 16> bytes) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

RecoveryCode::RecoveryCode(RecoveryCode&& other) noexcept : bytes_(other.bytes_) {
    // Moving an array copies it, so the source has to be erased by hand.
    OPENSSL_cleanse(other.bytes_.data(), other.bytes_.size());
}

RecoveryCode& RecoveryCode::operator=(RecoveryCode&& other) noexcept {
    // Without this test a self-move would erase the only copy.
    if (this != &other) {
        bytes_ = other.bytes_;
        OPENSSL_cleanse(other.bytes_.data(), other.bytes_.size());
    }
    return *this;
}

RecoveryCode::~RecoveryCode() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

bool operator==(const RecoveryCode& a, const RecoveryCode& b) noexcept {
    return CRYPTO_memcmp(a.bytes_.data(), b.bytes_.data(), a.bytes_.size()) == 0;
}

void PrintTo(const RecoveryCode&, std::ostream* out) { *out << "RecoveryCode(16 bytes)"; }

RecoveryCode RecoveryCode::derive(const AccountId& account,
                                  std::span<const std::uint8_t, 32> entropy) {
    // The account text is the salt, so the same entropy gives unrelated codes for different
    // accounts, while the same pair gives the same code again.
    const Key secret =
        hkdf32(entropy, as_bytes(account.text()), as_bytes(labels::kRecoverySecret));
    return RecoveryCode(secret.bytes().first<16>());
}

std::string RecoveryCode::format() const {
    auto symbols = symbols_of(bytes_);
    std::string out(kPrefix);
    // 3 prefix characters, 6 dashes and 27 symbols make 36, so the string does not reallocate and
    // leave part of the code in freed memory.
    out.reserve(36);
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        if (i % 5 == 0) out.push_back('-');
        out.push_back(kAlphabet[symbols[i]]);
    }
    const unsigned check = check_value(symbols);
    out.push_back(check < 32 ? kAlphabet[check] : kCheckOnly[check - 32]);
    wipe(symbols);
    return out;
}

quorvane_support::Result<RecoveryCode, RecoveryError> RecoveryCode::parse(std::string_view text) {
    std::vector<char32_t> chars;
    // There is at most one character per byte, so the buffer never grows and the guard below has a
    // single block to erase.
    chars.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = quorvane_support::utf8::decode(text, at);
        chars.push_back(decoded.scalar);
        at += decoded.length == 0 ? 1 : decoded.length;
    }
    struct WipeChars {
        std::vector<char32_t>& c;
        ~WipeChars() {
            if (!c.empty()) OPENSSL_cleanse(c.data(), c.size() * sizeof(char32_t));
        }
    } wipe_chars{chars};
    std::size_t first = 0;
    std::size_t last = chars.size();
    while (first < last && is_unicode_space(chars[first])) ++first;
    while (last > first && is_unicode_space(chars[last - 1])) --last;

    const auto upper = [](char32_t c) { return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c; };
    if (last - first < 3 || upper(chars[first]) != U'Q' || upper(chars[first + 1]) != U'V' ||
        chars[first + 2] != U'1')
        return fail(RecoveryError{RecoveryError::Kind::WrongPrefix, 0, 0, 0});

    std::array<std::uint8_t, kSymbols> symbols{};
    std::size_t count = 0;
    for (std::size_t i = first + 3; i < last; ++i) {
        const char32_t c = chars[i];
        if (c == U'-' || is_unicode_space(c)) continue;
        // The position is the count of symbols accepted so far, so separators do not shift the
        // place where a check-only symbol is allowed.
        const int value = symbol_value(c, count);
        if (value < 0) return fail(RecoveryError{RecoveryError::Kind::BadSymbol, 0, count, c});
        // Reached by a valid 28th symbol. Parsing stops there, so an overlong code reports 28
        // whatever its real length.
        if (count == kSymbols) return fail(RecoveryError{RecoveryError::Kind::Length, kSymbols + 1, 0, 0});
        symbols[count++] = static_cast<std::uint8_t>(value);
    }
    struct WipeSymbols {
        std::array<std::uint8_t, kSymbols>& s;
        ~WipeSymbols() { wipe(s); }
    } wipe_symbols{symbols};
    if (count != kSymbols) return fail(RecoveryError{RecoveryError::Kind::Length, count, 0, 0});

    std::array<std::uint8_t, 26> data{};
    std::copy(symbols.begin(), symbols.begin() + 26, data.begin());
    const unsigned differs = check_value(data) ^ symbols[26];
    // The last data symbol carries bits 125 to 129, and only the first three reach the bytes.
    // Without this rule four different texts would decode to the same secret.
    const bool padding_clear = (data[25] & 0x03) == 0;
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t bit = 0; bit < 128; ++bit) {
        // The inverse of symbols_of: bit 7 is read from symbol 1 with a shift of 2 and lands in
        // the lowest bit of byte 0.
        const unsigned set = (data[bit / 5] >> (4 - bit % 5)) & 1u;
        bytes[bit / 8] = static_cast<std::uint8_t>(bytes[bit / 8] | (set << (7 - bit % 8)));
    }
    // Built before the verdict so that both plain arrays are wiped ahead of the returns below; on
    // failure the destructor erases this copy as well.
    RecoveryCode code(bytes);
    wipe(data);
    wipe(bytes);
    if (differs != 0) return fail(RecoveryError{RecoveryError::Kind::CheckSymbol, 0, 0, 0});
    if (!padding_clear) return fail(RecoveryError{RecoveryError::Kind::PaddingBits, 0, 0, 0});
    return code;
}

}  // namespace quorvane_sync::crypto::recovery
