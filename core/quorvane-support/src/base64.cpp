#include "quorvane_support/base64.hpp"

#include <openssl/evp.h>

#include <array>
#include <limits>

namespace quorvane_support::base64 {

namespace {

// 0-63 for the alphabet, 64 for "=", 255 for any other byte.
constexpr std::array<std::uint8_t, 256> kValues = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(255);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    table['='] = 64;
    return table;
}();

// EVP_EncodeBlock takes an int length; larger inputs go through in blocks
// that are a multiple of three bytes, so the pieces join without padding.
constexpr std::size_t kEncodeBlock = 3u << 26;

}  // namespace

void encode_into(std::span<const std::uint8_t> bytes, std::string& out) {
    while (!bytes.empty()) {
        const std::size_t take = std::min(bytes.size(), kEncodeBlock);
        const std::size_t at = out.size();
        out.resize(at + (take + 2) / 3 * 4);
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at), bytes.data(),
                                            static_cast<int>(take));
        out.resize(at + static_cast<std::size_t>(written));
        bytes = bytes.subspan(take);
    }
}

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    encode_into(bytes, out);
    return out;
}

std::string encode(std::string_view bytes) {
    return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    if (text.empty()) return out;
    std::size_t padding = 0;
    if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t whole = text.size() - 4;  // every quad but the last has no padding
    // Sized once and written in place: the quads before the last make three
    // bytes each.
    out.resize(whole / 4 * 3);
    std::uint8_t* to = out.data();
    const auto* from = reinterpret_cast<const unsigned char*>(text.data());
    std::uint8_t seen = 0;  // every value or'ed together: 64 or more once a byte was not of the alphabet
    for (std::size_t i = 0; i < whole; i += 4, to += 3) {
        const std::uint8_t a = kValues[from[i]];
        const std::uint8_t b = kValues[from[i + 1]];
        const std::uint8_t c = kValues[from[i + 2]];
        const std::uint8_t d = kValues[from[i + 3]];
        seen |= static_cast<std::uint8_t>(a | b | c | d);
        const std::uint32_t n = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
        to[0] = static_cast<std::uint8_t>(n >> 16);
        to[1] = static_cast<std::uint8_t>(n >> 8);
        to[2] = static_cast<std::uint8_t>(n);
    }
    if (seen >= 64) return std::nullopt;
    std::array<std::uint8_t, 4> last{};
    for (std::size_t k = 0; k < 4; ++k) last[k] = kValues[static_cast<unsigned char>(text[whole + k])];
    for (std::size_t k = 0; k < 4 - padding; ++k) {
        if (last[k] >= 64) return std::nullopt;
    }
    const std::uint32_t n = (std::uint32_t{last[0]} << 18) | (std::uint32_t{last[1]} << 12) |
                            (padding < 2 ? std::uint32_t{last[2]} << 6 : 0u) | (padding < 1 ? last[3] : 0u);
    // The bits the padding leaves over must be zero: "QQ==" is "A", "QR==" is nothing.
    if (padding == 2 && (last[1] & 0x0F) != 0) return std::nullopt;
    if (padding == 1 && (last[2] & 0x03) != 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
    return out;
}

}  // namespace quorvane_support::base64
