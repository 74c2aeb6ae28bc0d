/*
 * Cuts a text into the tokens the guard compares. tokens() folds the text, decodes the result one
 * character at a time and feeds it to a Splitter, which closes a word when the kind of character
 * changes and reads the gap between words for signs, clause ends and hyphens. A fact found in a
 * gap goes back to the last token or waits for the next one. The character tests decide where
 * words are cut, and words_of() and phrases() reduce tokens to bare texts for matching.
 */
#include "cleanup/guard/tokens.hpp"

#include <unicode/uchar.h>

#include "cleanup/guard/fold.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::cleanup::guard {

namespace utf8 = quorvane_support::utf8;

namespace {

bool is_alpha(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

std::optional<char32_t> sign_of(char32_t c) {
    switch (c) {
        case U'$':
        case U'%':
        case U'£':
        case U'¥':
        case U'₩':
        case U'€':
            return c;
        // A full-width sign maps to its plain form, so "5％" carries the same sign as "5%".
        case U'＄':
            return U'$';
        case U'％':
            return U'%';
        case U'￥':
            return U'¥';
        default:
            return std::nullopt;
    }
}

bool is_clause_punctuation(char32_t c) {
    switch (c) {
        case U'!':
        case U',':
        case U'.':
        case U':':
        case U';':
        case U'?':
        case U'…':
        case U'！':
        case U'，':
        case U'：':
        case U'；':
        case U'？':
        case U'、':
        case U'。':
            return true;
        default:
            return false;
    }
}

enum class Kind { letters, digits };

class Splitter {
public:
    void feed(char32_t c) {
        // The CJK test comes first: 三 is also numeric and 什 also alphabetic, so the tests below
        // would join such characters with their neighbours into one word.
        if (is_cjk(c)) {
            flush();
            utf8::append(word_, c);
            flush();
            return;
        }
        const bool digit = is_numeric(c);
        if (digit || is_alpha(c)) {
            const Kind kind = digit ? Kind::digits : Kind::letters;
            if (!word_.empty() && kind != kind_) flush();
            kind_ = kind;
            utf8::append(word_, c);
            return;
        }
        flush();
        // Read before c joins the gap. In "5 %" the gap is still blank at "%", so the sign goes
        // back to "5"; in "a $5" the last word is not numeric, so the sign waits for the next one.
        const bool quiet_gap = gap_blank_;
        if (const auto sign = sign_of(c)) {
            if (!out_.empty() && quiet_gap && is_numeric_word(out_.back().text)) {
                out_.back().sign = sign;
            } else {
                pending_sign_ = sign;
            }
        } else if (is_clause_punctuation(c) && !out_.empty() && quiet_gap) {
            out_.back().clause_end = true;
        }
        utf8::append(gap_, c);
        gap_blank_ = gap_blank_ && u_isUWhiteSpace(static_cast<UChar32>(c));
    }

    std::vector<Token> finish() {
        // No character follows the last word to close it.
        flush();
        return std::move(out_);
    }

private:
    void flush() {
        // Without a word the gap keeps growing: "a - b" ends with the gap " - ", which does not
        // count as a hyphen join.
        if (word_.empty()) return;
        out_.push_back(Token{std::move(word_), pending_sign_, false, gap_ == "-"});
        // A moved-from string has no promised content, so it is cleared before the next append.
        word_.clear();
        gap_.clear();
        gap_blank_ = true;
        pending_sign_.reset();
    }

    std::vector<Token> out_;
    std::string word_;
    Kind kind_ = Kind::letters;
    std::string gap_;
    bool gap_blank_ = true;  // the gap is empty or whitespace only
    std::optional<char32_t> pending_sign_;
};

}  // namespace

bool is_cjk(char32_t c) noexcept {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF);
}

bool is_numeric(char32_t c) noexcept {
    if (c >= '0' && c <= '9') return true;
    if (c < 0x80) return false;
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_numeric_word(std::string_view word) noexcept {
    for (std::size_t at = 0; at < word.size();) {
        const auto d = utf8::decode(word, at);
        if (!is_numeric(d.scalar)) return false;
        at += d.length;
    }
    return true;
}

bool is_single_cjk(std::string_view word) noexcept {
    if (word.empty()) return false;
    const auto d = utf8::decode(word, 0);
    return d.length == word.size() && is_cjk(d.scalar);
}

std::vector<Token> tokens(std::string_view text) {
    const std::string folded = fold(text);
    Splitter splitter;
    for (std::size_t at = 0; at < folded.size();) {
        const auto d = utf8::decode(folded, at);
        splitter.feed(d.scalar);
        at += d.length;
    }
    return splitter.finish();
}

Words words_of(const std::vector<Token>& tokens) {
    Words out;
    out.reserve(tokens.size());
    // Word i stays the text of token i; questions() reads both by one index.
    for (const Token& t : tokens) out.push_back(t.text);
    return out;
}

std::vector<Words> phrases(std::span<const std::string_view> entries) {
    std::vector<Words> out;
    out.reserve(entries.size());
    for (std::string_view entry : entries) out.push_back(words_of(tokens(entry)));
    return out;
}

}  // namespace quorvane::cleanup::guard
