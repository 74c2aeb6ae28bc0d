// Folding a line once, and the windows the readers look through.

#include "grammar_fold.hpp"

#include <algorithm>
#include <cstring>

#include "ascii.hpp"
#include "grammar.hpp"
#include "quorvane_support/utf8.hpp"
#include "unicode_lower.hpp"

namespace quorvane_parser::grammar {

namespace utf8 = quorvane_support::utf8;

namespace {

// The fold of the character at `i`, appended to `out`; returns its length in the text.
std::size_t fold_at(std::string_view text, std::size_t i, std::string& out) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
        if (b == '\'') {
            out += "\u2019";
        } else {
            out.push_back(static_cast<char>(ascii_lower(b)));
        }
        return 1;
    }
    const auto d = utf8::decode(text, i);
    fold_scalar_into(d.scalar, out);
    return d.length;
}

// Lower-cases ASCII text into `out`, eight bytes at a time; false when a
// byte is beyond ASCII or an apostrophe, and `out` is then to be ignored.
bool lower_plain(std::string_view text, char* out) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const std::size_t n = text.size();
    std::uint64_t bad = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        bad |= w & kHighs;
        const std::uint64_t apostrophes = w ^ (kOnes * '\'');
        bad |= (apostrophes - kOnes) & ~apostrophes & kHighs;  // a byte equal to it
        // Below 0x80 no sum carries into the next byte: the high bit says
        // whether the byte is at least 'A', and whether it is past 'Z'.
        const std::uint64_t at_least_a = w + kOnes * (0x80 - 'A');
        const std::uint64_t past_z = w + kOnes * (0x80 - 'Z' - 1);
        w |= ((at_least_a & ~past_z) & kHighs) >> 2;
        std::memcpy(out + i, &w, 8);
    }
    for (; i < n; ++i) {
        const unsigned b = static_cast<unsigned char>(text[i]);
        bad |= (b >> 7) | static_cast<unsigned>(b == '\'');
        out[i] = static_cast<char>(ascii_lower(b));
    }
    return bad == 0;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Folds the text into `out` at its own offsets when every character's fold
// takes as many bytes as the character; false for an apostrophe, an
// ill-formed sequence or a letter whose lower case is longer or shorter,
// and `out` is then to be ignored.
bool fold_aligned(std::string_view text, char* out) {
    std::string scratch;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (b == '\'') return false;
            out[i++] = static_cast<char>(ascii_lower(b));
            continue;
        }
        const auto d = utf8::decode(text, i);
        if (!d.valid || d.length < 2) return false;
        for (std::size_t k = 1; k < d.length; ++k) {
            if (!is_continuation(text[i + k])) return false;
        }
        scratch.clear();
        fold_scalar_into(d.scalar, scratch);
        if (scratch.size() != d.length) return false;
        std::memcpy(out + i, scratch.data(), d.length);
        i += d.length;
    }
    return true;
}

}  // namespace

void fold_scalar_into(char32_t scalar, std::string& out) {
    if (scalar == '\'') {
        out += "\u2019";
        return;
    }
    char32_t lowered[3];
    const std::size_t count = detail::lower_scalar(scalar, lowered);
    for (std::size_t k = 0; k < count; ++k) utf8::append(out, lowered[k]);
}

std::string folded_copy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) i += fold_at(text, i, out);
    return out;
}

FoldedLine::FoldedLine(std::string_view text, std::size_t origin) : text_(text), origin_(origin) {
    const std::size_t n = text.size();
    // Offsets are kept in 32 bits; a text too long for them has no fold,
    // and each of its windows is folded on its own.
    if (n > kMaxText) return;
    // Most lines are ASCII without an apostrophe: each byte folds to one, at
    // the same offset, and no table is needed.
    folded_.resize(n);
    plain_ = lower_plain(text, folded_.data());
    if (plain_) {
        return;
    }
    // A pasted page of CJK or Cyrillic text would otherwise need tables of
    // many times its own size.
    aligned_ = fold_aligned(text, folded_.data());
    if (aligned_) {
        return;
    }
    // The fold is written at the size of the text and grown when a fold is
    // longer (' to U+2019, an ill-formed byte to U+FFFD, two-byte letters
    // whose lower case takes three); the table of fold offsets is laid out
    // after it, at the fold's own size. Memory touched is what a pasted page
    // costs, so nothing is sized for the worst case up front.
    at_.resize(n + 1);
    starts_.reserve(n + 1);
    char* out = folded_.data();
    std::uint32_t fo = 0;
    std::uint32_t ordinal = 0;
    std::string scratch;
    auto room_for = [&](std::size_t bytes) {
        if (fo + bytes <= folded_.size()) return;
        folded_.resize(std::max(fo + bytes, folded_.size() + folded_.size() / 2 + 16));
        out = folded_.data();
    };
    for (std::size_t i = 0; i < n;) {
        at_[i] = {fo, ordinal++};
        starts_.push_back(static_cast<std::uint32_t>(i));
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80 && b != '\'') {
            room_for(1);
            out[fo++] = static_cast<char>(ascii_lower(b));
            ++i;
        } else {
            scratch.clear();
            i += fold_at(text, i, scratch);
            room_for(scratch.size());
            for (const char c : scratch) out[fo++] = c;
        }
    }
    at_[n] = {fo, ordinal};
    starts_.push_back(static_cast<std::uint32_t>(n));
    folded_.resize(fo);
    // Where each character ends in the text, at the folded offset its fold
    // ends at; kNone inside a character's fold.
    text_at_.assign(std::size_t{fo} + 1, kNone);
    text_at_[0] = 0;
    for (std::size_t k = 1; k < starts_.size(); ++k) text_at_[at_[starts_[k]].folded] = starts_[k];
}

std::optional<std::string_view> FoldedLine::folded_between(std::size_t start, std::size_t end) const {
    if (plain_ && start >= origin_ && start <= end && end - origin_ <= text_.size()) {
        return std::string_view(folded_).substr(start - origin_, end - start);
    }
    if (aligned_) {
        if (start < origin_ || end < start || end - origin_ > text_.size()) return std::nullopt;
        const std::size_t s = start - origin_, e = end - origin_;
        if ((s < text_.size() && is_continuation(text_[s])) || (e < text_.size() && is_continuation(text_[e]))) {
            return std::nullopt;
        }
        return std::string_view(folded_).substr(s, e - s);
    }
    if (start < origin_ || end < start || end - origin_ >= at_.size()) return std::nullopt;
    const At a = at_[start - origin_];
    const At b = at_[end - origin_];
    if (a.folded == kNone || b.folded == kNone) return std::nullopt;
    return std::string_view(folded_).substr(a.folded, b.folded - a.folded);
}

Window FoldedLine::aligned_window(std::string_view source, std::size_t pos, std::size_t local,
                                  std::size_t max_chars) const {
    const std::size_t n = text_.size();
    if (local < n && is_continuation(text_[local])) return spare_window(source, pos, max_chars);
    auto next = [&](std::size_t i) {
        ++i;
        while (i < n && is_continuation(text_[i])) ++i;
        return i;
    };
    std::size_t end = local;
    std::size_t chars = 0;
    if (last_start_ != kNoWindow && last_max_ == max_chars && last_start_ <= local && local <= last_end_) {
        // The characters of the last window from `local` on, then more.
        end = last_end_;
        chars = last_chars_;
        for (std::size_t i = last_start_; i < local; i = next(i)) --chars;
    }
    while (chars < max_chars && end < n) {
        end = next(end);
        ++chars;
    }
    last_start_ = local;
    last_end_ = end;
    last_chars_ = chars;
    last_max_ = max_chars;
    Window w;
    w.source = source;
    w.folded_text = std::string_view(folded_).substr(local, end - local);
    w.aligned = true;
    w.ends_origin = pos;
    w.char_count = chars;
    w.cut_short = end < n;
    w.first_len = chars > 0 ? next(local) - local : 0;
    return w;
}

Window FoldedLine::spare_window(std::string_view source, std::size_t pos, std::size_t max_chars) const {
    const FoldedLine* spare = nullptr;
    for (const auto& kept : spares_) {
        if (kept->origin_ == pos) spare = kept.get();
    }
    if (!spare) {
        // The characters the window may hold and no more, decoded as the
        // whole text decodes them.
        const std::size_t start = std::min(pos, source.size());
        std::size_t end = start;
        for (std::size_t n = 0; n < max_chars && end < source.size(); ++n) end += utf8::decode(source, end).length;
        spares_.push_back(std::make_unique<FoldedLine>(source.substr(start, end - start), pos));
        spare = spares_.back().get();
    }
    Window w = spare->window(source, pos, max_chars);
    w.cut_short = w.cut_short || spare->origin_ + spare->text_.size() < source.size();
    return w;
}

}  // namespace quorvane_parser::grammar
