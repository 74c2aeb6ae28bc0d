#include "segment.hpp"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <memory>
#include <string>
#include <vector>

#include <quorvane_support/utf8.hpp>

#include "graphemes.hpp"
#include "quorvane_storage/tokenizer.hpp"

namespace quorvane_storage::tokenizer {

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// The storage's own CJK set; the parser keeps a different one for its word
// edges, so the two must never be merged.
constexpr Range kCjkRanges[] = {
    {0x1100, 0x11FF},   // Hangul Jamo
    {0x3040, 0x309F},   // Hiragana
    {0x30A0, 0x30FF},   // Katakana
    {0x3130, 0x318F},   // Hangul Compatibility Jamo
    {0x31F0, 0x31FF},   // Katakana Phonetic Extensions
    {0x3400, 0x4DBF},   // CJK Unified Ideographs Extension A
    {0x4E00, 0x9FFF},   // CJK Unified Ideographs
    {0xAC00, 0xD7A3},   // Hangul Syllables (assigned part)
    {0xF900, 0xFAFF},   // CJK Compatibility Ideographs
    {0xFF66, 0xFF9D},   // halfwidth katakana
    {0x20000, 0x2A6DF}, // CJK Unified Ideographs Extension B
};

}  // namespace

bool is_cjk(char32_t scalar) noexcept {
    if (scalar < 0x1100) return false;
    for (const Range& range : kCjkRanges) {
        if (scalar < range.first) return false;
        if (scalar <= range.last) return true;
    }
    return false;
}

namespace detail {

namespace {

using quorvane_support::utf8::decode;

bool all_ascii(std::string_view text) noexcept {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// A CJK scalar that is always a grapheme cluster of its own when its
// neighbours are ASCII or such scalars too: conjoining jamo and the
// combining kana voicing marks (U+3099, U+309A) join clusters, so they are
// left to the full segmentation.
bool is_standalone_cjk(char32_t scalar) noexcept {
    return is_cjk(scalar) && !(scalar >= 0x1100 && scalar <= 0x11FF) && scalar != 0x3099 && scalar != 0x309A;
}

bool cluster_has_cjk(std::string_view text, std::size_t from, std::size_t to) noexcept {
    for (std::size_t at = from; at < to;) {
        const auto d = decode(text, at);
        if (is_cjk(d.scalar)) return true;
        at += d.length;
    }
    return false;
}

// Grapheme cluster boundaries of `text` (byte offsets, 0 and size included).
void cluster_bounds(std::string_view text, bool standalone, std::vector<std::size_t>& bounds) {
    if (!standalone) return quorvane_storage::detail::grapheme_bounds(text, bounds);
    bounds.assign(1, 0);
    for (std::size_t at = 0; at < text.size();) {
        at += decode(text, at).length;
        bounds.push_back(at);
    }
}

// Emits the pairs of the CJK clusters bounds[first] .. bounds[last] (a
// cluster i spans bounds[i] to bounds[i + 1]); a lone cluster is itself.
int flush_run(std::string_view text, const std::vector<std::size_t>& bounds, std::size_t first, std::size_t last,
              EmitPiece emit, void* context) {
    if (last == first + 1) return emit(context, text.substr(bounds[first], bounds[last] - bounds[first]));
    for (std::size_t i = first; i + 2 <= last; ++i) {
        if (int rc = emit(context, text.substr(bounds[i], bounds[i + 2] - bounds[i]))) return rc;
    }
    return 0;
}

int cut(std::string_view text, EmitPiece emit, void* context) {
    bool has_cjk = false;
    bool standalone = true;
    for (std::size_t at = 0; at < text.size();) {
        const auto d = decode(text, at);
        if (is_cjk(d.scalar)) {
            has_cjk = true;
            standalone = standalone && is_standalone_cjk(d.scalar);
        } else if (d.scalar >= 0x80) {
            standalone = false;
        }
        at += d.length;
    }
    // Without a CJK grapheme the whole token is the one piece.
    if (!has_cjk) return emit(context, text);

    // Clusters are contiguous, so the pending text and the CJK run are both
    // ranges of consecutive clusters: no buffers are needed.
    thread_local std::vector<std::size_t> bounds;
    cluster_bounds(text, standalone, bounds);
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t pending_from = none, run_from = none;
    const std::size_t clusters = bounds.size() - 1;
    for (std::size_t i = 0; i < clusters; ++i) {
        if (cluster_has_cjk(text, bounds[i], bounds[i + 1])) {
            if (pending_from != none) {
                if (int rc = emit(context, text.substr(bounds[pending_from], bounds[i] - bounds[pending_from]))) return rc;
                pending_from = none;
            }
            if (run_from == none) run_from = i;
        } else {
            if (run_from != none) {
                if (int rc = flush_run(text, bounds, run_from, i, emit, context)) return rc;
                run_from = none;
            }
            if (pending_from == none) pending_from = i;
        }
    }
    if (pending_from != none) {
        if (int rc = emit(context, text.substr(bounds[pending_from]))) return rc;
    }
    return run_from == none ? 0 : flush_run(text, bounds, run_from, clusters, emit, context);
}

}  // namespace

bool is_valid_utf8(std::string_view text) noexcept {
    return all_ascii(text) || quorvane_support::utf8::is_valid(text);
}

int for_each_piece(std::string_view token, EmitPiece emit, void* context) {
    if (token.empty()) return 0;
    // ASCII has no "ß", is already in form C and holds no CJK: the token is
    // its own piece. Most tokens of most notes take this path.
    if (all_ascii(token)) return emit(context, token);
    // ASCII mixed with CJK scalars that never combine is in form C too, and
    // each scalar is a cluster: most Chinese, Japanese and Korean tokens.
    bool simple = true;
    for (std::size_t at = 0; simple && at < token.size();) {
        const auto d = decode(token, at);
        simple = d.scalar < 0x80 || is_standalone_cjk(d.scalar);
        at += d.length;
    }
    if (simple) return cut(token, emit, context);

    std::string sharp_s_free;
    std::string_view text = token;
    if (text.find("\xC3\x9F") != std::string_view::npos) {
        sharp_s_free.reserve(text.size() + 8);
        for (std::size_t at = 0; at < text.size();) {
            if (text.compare(at, 2, "\xC3\x9F") == 0) {
                sharp_s_free += "ss";
                at += 2;
            } else {
                sharp_s_free.push_back(text[at++]);
            }
        }
        text = sharp_s_free;
    }

    std::string composed;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status) && !nfc->isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status) &&
        U_SUCCESS(status)) {
        icu::StringByteSink<std::string> sink(&composed);
        nfc->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                           status);
        if (U_SUCCESS(status)) text = composed;
    }
    return cut(text, emit, context);
}

}  // namespace detail

}  // namespace quorvane_storage::tokenizer
