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

// Defined here so that the per-scalar loops below inline it.
inline bool in_cjk_ranges(char32_t scalar) noexcept {
    if (scalar < 0x1100) return false;
    // The unified block first: it holds most of the characters of most notes.
    if (scalar >= 0x4E00 && scalar <= 0x9FFF) return true;
    for (const Range& range : kCjkRanges) {
        if (scalar < range.first) return false;
        if (scalar <= range.last) return true;
    }
    return false;
}

}  // namespace

bool is_cjk(char32_t scalar) noexcept { return in_cjk_ranges(scalar); }

namespace detail {

namespace {

using quorvane_support::utf8::decode;

// A CJK scalar that is always a grapheme cluster of its own when its
// neighbours are ASCII or such scalars too: conjoining jamo and the
// combining kana voicing marks (U+3099, U+309A) join clusters, so they are
// left to the full segmentation.
bool is_standalone_cjk(char32_t scalar) noexcept {
    // The ideographs, Hangul syllables and kana first, each wholly inside the
    // set: most CJK text is made of nothing else.
    if (scalar >= 0x4E00 && scalar <= 0x9FFF) return true;
    if (scalar >= 0xAC00 && scalar <= 0xD7A3) return true;
    if (scalar >= 0x3040 && scalar <= 0x30FF) return scalar != 0x3099 && scalar != 0x309A;
    return in_cjk_ranges(scalar) && !(scalar >= 0x1100 && scalar <= 0x11FF) && scalar != 0x3099 && scalar != 0x309A;
}

// How a token can be cut. Ascii and Simple tokens are well-formed, already in
// form C and hold no "ß", so they are cut without copying or ICU. Narrow
// tokens are well-formed and hold neither "ß" nor CJK, so composition to
// form C is the only change they can need.
enum class Shape {
    Ascii,   // every byte below 0x80
    Simple,  // ASCII and standalone CJK scalars other than the compatibility
             // ideographs, at least one of the latter
    Narrow,  // ASCII and two-byte scalars (below U+0800) other than "ß"
    Other,   // anything else, ill-formed UTF-8 included
};

// One byte-level pass. The standalone CJK scalars take three bytes (from
// U+3040) or four (Extension B). A three-byte form with continuation bytes
// that decodes into those ranges is well-formed: its overlongs lie below
// U+0800 and its surrogates outside. A four-byte form must also decode to
// U+10000 or above, or an overlong of a BMP character would pass.
Shape shape_of(std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    bool cjk = false, narrow = false;
    for (std::size_t at = 0; at < n;) {
        const unsigned char b0 = p[at];
        if (b0 < 0x80) {
            ++at;
            continue;
        }
        // C2..DF with a continuation byte is always a well-formed scalar
        // from U+0080 to U+07FF; C3 9F is "ß".
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            if (cjk || n - at < 2 || (p[at + 1] & 0xC0) != 0x80 || (b0 == 0xC3 && p[at + 1] == 0x9F)) {
                return Shape::Other;
            }
            narrow = true;
            at += 2;
            continue;
        }
        if (narrow) return Shape::Other;
        char32_t scalar;
        std::size_t length;
        if (b0 >= 0xE0 && b0 <= 0xEF) {
            if (n - at < 3 || (p[at + 1] & 0xC0) != 0x80 || (p[at + 2] & 0xC0) != 0x80) return Shape::Other;
            scalar = (char32_t(b0 & 0x0F) << 12) | (char32_t(p[at + 1] & 0x3F) << 6) | (p[at + 2] & 0x3F);
            length = 3;
        } else if (b0 == 0xF0) {
            if (n - at < 4 || (p[at + 1] & 0xC0) != 0x80 || (p[at + 2] & 0xC0) != 0x80 ||
                (p[at + 3] & 0xC0) != 0x80) {
                return Shape::Other;
            }
            scalar = (char32_t(p[at + 1] & 0x3F) << 12) | (char32_t(p[at + 2] & 0x3F) << 6) | (p[at + 3] & 0x3F);
            length = 4;
            if (scalar < 0x10000) return Shape::Other;
        } else {
            return Shape::Other;
        }
        // Most compatibility ideographs decompose to a unified one under
        // form C, so a token holding any of them is composed in cut_other.
        if (!is_standalone_cjk(scalar) || (scalar >= 0xF900 && scalar <= 0xFAFF)) return Shape::Other;
        cjk = true;
        at += length;
    }
    return cjk ? Shape::Simple : narrow ? Shape::Narrow : Shape::Ascii;
}

const icu::Normalizer2* nfc_instance() noexcept {
    static const icu::Normalizer2* const nfc = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? instance : nullptr;
    }();
    return nfc;
}

// A Narrow token already in form C is its own single piece: the cluster cut
// of a text without CJK yields the whole text.
bool is_composed(std::string_view text) noexcept {
    const icu::Normalizer2* nfc = nfc_instance();
    if (nfc == nullptr) return false;
    UErrorCode status = U_ZERO_ERROR;
    const bool composed =
        nfc->isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
    return U_SUCCESS(status) && composed;
}

// The pieces of a Simple token, in the order the cluster walk in cut() gives
// them: each scalar is a cluster of its own, so a run of ASCII is one piece
// and a run of CJK scalars yields its adjacent pairs (a lone one itself).
int cut_simple(std::string_view text, EmitPiece emit, void* context) {
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t ascii_from = none;  // start of the pending ASCII run
    std::size_t run_from = none;    // start of the current CJK run
    std::size_t previous = 0;       // start of the run's last CJK scalar
    bool paired = false;            // the current run has emitted a pair
    for (std::size_t at = 0; at < n;) {
        if (p[at] < 0x80) {
            if (run_from != none) {
                if (!paired) {
                    if (int rc = emit(context, text.substr(run_from, at - run_from))) return rc;
                }
                run_from = none;
            }
            if (ascii_from == none) ascii_from = at;
            ++at;
            continue;
        }
        const std::size_t length = p[at] >= 0xF0 ? 4 : 3;
        if (ascii_from != none) {
            if (int rc = emit(context, text.substr(ascii_from, at - ascii_from))) return rc;
            ascii_from = none;
        }
        if (run_from == none) {
            run_from = at;
            paired = false;
        } else {
            if (int rc = emit(context, text.substr(previous, at + length - previous))) return rc;
            paired = true;
        }
        previous = at;
        at += length;
    }
    if (ascii_from != none) return emit(context, text.substr(ascii_from));
    if (run_from != none && !paired) return emit(context, text.substr(run_from));
    return 0;
}

bool cluster_has_cjk(std::string_view text, std::size_t from, std::size_t to) noexcept {
    for (std::size_t at = from; at < to;) {
        const auto d = decode(text, at);
        if (in_cjk_ranges(d.scalar)) return true;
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
        if (in_cjk_ranges(d.scalar)) {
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

// Tokens outside the fast shapes: "ß" becomes "ss", the text is composed to
// form C, and the clusters are cut.
int cut_other(std::string_view token, EmitPiece emit, void* context) {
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
    const icu::Normalizer2* nfc = nfc_instance();
    if (nfc != nullptr && !nfc->isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status) &&
        U_SUCCESS(status)) {
        icu::StringByteSink<std::string> sink(&composed);
        nfc->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                           status);
        if (U_SUCCESS(status)) text = composed;
    }
    return cut(text, emit, context);
}

// Emits the pieces of a token of a fast shape, with the answer in `rc`; false
// leaves the token to cut_other.
bool cut_fast(std::string_view token, EmitPiece emit, void* context, int& rc) {
    switch (shape_of(token)) {
    case Shape::Ascii:
        // Most tokens of most notes: already their own single piece.
        rc = token.empty() ? 0 : emit(context, token);
        return true;
    case Shape::Simple:
        // Most Chinese, Japanese and Korean tokens.
        rc = cut_simple(token, emit, context);
        return true;
    case Shape::Narrow:
        if (!is_composed(token)) return false;
        rc = emit(context, token);
        return true;
    case Shape::Other:
        break;
    }
    return false;
}

}  // namespace

int for_each_piece(std::string_view token, EmitPiece emit, void* context) {
    int rc = 0;
    if (cut_fast(token, emit, context, rc)) return rc;
    return cut_other(token, emit, context);
}

int for_each_valid_piece(std::string_view token, EmitPiece emit, void* context) {
    int rc = 0;
    if (cut_fast(token, emit, context, rc)) return rc;
    if (!quorvane_support::utf8::is_valid(token)) return 0;
    return cut_other(token, emit, context);
}

}  // namespace detail

std::vector<std::string> segment(std::string_view token) {
    std::vector<std::string> pieces;
    detail::for_each_piece(token, [&](std::string_view piece) -> int {
        pieces.emplace_back(piece);
        return 0;
    });
    return pieces;
}

}  // namespace quorvane_storage::tokenizer
