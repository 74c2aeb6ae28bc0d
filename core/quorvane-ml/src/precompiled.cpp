/*
 * Rewrites UTF-8 text through a table of prefix replacements packed in one binary blob. from_bytes
 * decodes the blob once into trie units and a string pool, and normalize then walks the text,
 * asking longest_match at each position which prefix to swap. Nothing is changed after decoding,
 * so normalize only reads the map.
 */
#include "precompiled.hpp"

#include <cstring>

#include "quorvane_support/utf8.hpp"

namespace quorvane_ml::detail {

namespace {

// The fields of one double-array unit.
bool has_leaf(std::uint32_t unit) { return ((unit >> 8) & 1) != 0; }
std::uint32_t value_of(std::uint32_t unit) { return unit & 0x7FFFFFFFu; }
// Bit 31 stays in the label, so a unit that has it set can never equal a text byte and ends the
// walk.
std::uint32_t label_of(std::uint32_t unit) { return unit & (0x80000000u | 0xFFu); }
// Bit 9 scales the offset by 256: an upper field of 3 gives 3 when the bit is clear and 768 when
// it is set.
std::uint32_t offset_of(std::uint32_t unit) { return (unit >> 10) << ((unit & (1u << 9)) >> 6); }

}  // namespace

quorvane_support::Result<PrecompiledMap, std::string> PrecompiledMap::from_bytes(std::string_view blob) {
    PrecompiledMap map;
    if (blob.empty()) return map;
    if (blob.size() < 4) return quorvane_support::fail(std::string("precompiled charsmap is shorter than its header"));
    const auto* b = reinterpret_cast<const unsigned char*>(blob.data());
    const std::uint32_t trie_bytes = b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
    // The subtraction cannot wrap, because shorter blobs were refused above. A blob of exactly
    // four bytes fails here for any length it states.
    if (trie_bytes % 4 != 0 || trie_bytes == 0 || trie_bytes > blob.size() - 4) {
        return quorvane_support::fail(std::string("precompiled charsmap has a malformed trie size"));
    }
    map.units_.resize(trie_bytes / 4);
    for (std::size_t i = 0; i < map.units_.size(); ++i) {
        const unsigned char* u = b + 4 + 4 * i;
        map.units_[i] = u[0] | (u[1] << 8) | (u[2] << 16) | (std::uint32_t(u[3]) << 24);
    }
    map.replacements_.assign(blob.substr(4 + trie_bytes));
    // A final NUL bounds every replacement, whatever a value points at.
    map.replacements_.push_back('\0');
    return map;
}

std::size_t PrecompiledMap::longest_match(std::string_view text, std::string_view& replacement) const {
    if (units_.empty()) return 0;
    const std::size_t n = units_.size();
    std::size_t pos = offset_of(units_[0]);
    std::size_t best = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Child positions are formed by XOR, so an index can land beyond the array; both bounds
        // checks are needed before units_ is read.
        pos ^= c;
        if (pos >= n) break;
        const std::uint32_t unit = units_[pos];
        if (label_of(unit) != c) break;
        pos ^= offset_of(unit);
        if (pos >= n) break;
        if (has_leaf(unit)) {
            const std::uint32_t value = value_of(units_[pos]);
            // A value outside the pool is passed over and a shorter match found earlier stands.
            // The size is at least 1 thanks to the appended NUL, and an empty replacement still
            // counts as a match, which deletes the prefix.
            if (value < replacements_.size() - 1) {
                replacement = std::string_view(replacements_.data() + value);
                best = i + 1;
            }
        }
    }
    return best;
}

std::string PrecompiledMap::normalize(std::string_view text) const {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::string_view replacement;
        const std::size_t matched = longest_match(text.substr(at), replacement);
        if (matched > 0) {
            // Replacement text goes straight to the output and is not matched again.
            out.append(replacement);
            at += matched;
            continue;
        }
        const auto d = quorvane_support::utf8::decode(text, at);
        if (d.valid) {
            out.append(text.substr(at, d.length));
        } else {
            quorvane_support::utf8::append(out, quorvane_support::utf8::replacement);
        }
        // Stepping by at least one byte keeps the loop moving when the decoder reports length 0.
        at += d.length == 0 ? 1 : d.length;
    }
    return out;
}

}  // namespace quorvane_ml::detail
