/*
 * Holds the text tests and small edits that the passes build on. Text is walked one Unicode
 * character at a time where characters are judged, and matched as bytes where whole UTF-8 marks
 * are compared. Word lists and patterns expect their input to have gone through fold already.
 */
#include "dictation/rules/helpers.hpp"

#include <array>

#include <quorvane_support/utf8.hpp>

#include "dictation/rules/unicode.hpp"

namespace quorvane::dictation::rules {

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool has_trailing_off(std::string_view text) {
    return text.find("..") != std::string_view::npos || text.find("…") != std::string_view::npos;
}

// sentence_end_in returns views of these literals, so its result stays valid after the examined
// text is gone.
constexpr std::array<std::string_view, 6> kSentenceEnds{".", "!", "?", "。", "！", "？"};

}  // namespace

std::string fold(std::string_view text) {
    std::string lower = unicode::to_lower(text);
    // U+2019 is E2 80 99 in UTF-8; its lower case is itself.
    std::string out;
    out.reserve(lower.size());
    // Stepping by bytes is enough, since in UTF-8 this three-byte sequence cannot begin inside
    // another character.
    for (std::size_t i = 0; i < lower.size();) {
        if (lower.compare(i, 3, "\xE2\x80\x99") == 0) {
            out.push_back('\'');
            i += 3;
        } else {
            out.push_back(lower[i]);
            ++i;
        }
    }
    return out;
}

Pattern::Pattern(std::string_view text) {
    for (const char32_t c : quorvane_support::utf8::to_utf32(text)) {
        // A "+" modifies the item before it, so "u+h+" becomes two repeating items. At the very
        // start there is nothing to repeat and it stands for itself.
        if (c == U'+' && !items_.empty()) {
            items_.back().many = true;
        } else {
            items_.push_back(Item{c, false});
        }
    }
}

// Matches the items from item onwards against the word from at onwards, and succeeds only if both
// run out together.
bool Pattern::match_from(std::u32string_view word, std::size_t at, std::size_t item) const {
    if (item == items_.size()) return at == word.size();
    const Item& it = items_[item];
    if (at >= word.size() || word[at] != it.c) return false;
    if (!it.many) return match_from(word, at + 1, item + 1);
    // A run may end anywhere after its first character; try the longest first.
    std::size_t run_end = at + 1;
    while (run_end < word.size() && word[run_end] == it.c) ++run_end;
    // Giving characters back matters when the next item is the same character: "a+a" on "aaa"
    // fails with a run of three and succeeds with a run of two.
    for (std::size_t stop = run_end; stop > at; --stop) {
        if (match_from(word, stop, item + 1)) return true;
    }
    return false;
}

bool Pattern::matches(std::string_view folded) const {
    return matches(std::u32string_view(quorvane_support::utf8::to_utf32(folded)));
}

bool Pattern::matches(std::u32string_view folded) const {
    // An empty word matches nothing, not even an empty pattern.
    if (folded.empty()) return false;
    return match_from(folded, 0, 0);
}

// The set keeps views, not copies, so the words must outlive it; string literals do.
WordSet::WordSet(std::initializer_list<std::string_view> words) {
    for (const std::string_view w : words) {
        exact_.insert(w);
        if (!w.empty() && w.back() == '\'') prefixes_.push_back(w);
    }
}

bool WordSet::listed(std::string_view folded) const {
    if (exact_.contains(folded)) return true;
    for (const std::string_view p : prefixes_) {
        if (folded.starts_with(p)) return true;
    }
    return false;
}

// The trail is not looked at, so a caller that cares about punctuation after the word must test it
// separately.
std::optional<std::string_view> bare_at(const Toks& toks, std::size_t i) {
    const Word* w = word_at(toks, i);
    if (w == nullptr || !w->lead.empty()) return std::nullopt;
    return std::string_view(w->folded());
}

void capitalize(Word& word) {
    const std::string& core = word.core();
    if (core.empty()) return;
    for (std::size_t at = 0; at < core.size();) {
        const auto s = unicode::scalar_at(core, at);
        // A capital anywhere in the core stops the change, so mixed-case spellings survive.
        if (unicode::is_upper(s.value)) return;
        at += s.length;
    }
    const auto first = unicode::scalar_at(core, 0);
    if (!unicode::is_lower(first.value)) return;
    const std::string upper = unicode::upper_of(first.value);
    // Some letters grow when upper-cased, as "ß" becomes "SS"; those are left as they are.
    if (quorvane_support::utf8::scalar_count(upper) != 1) return;
    word.set_core(upper + core.substr(first.length));
}

std::string closers(std::string_view text) {
    static const std::unordered_set<char32_t> kClosers{U'"',  U'\'', U')',  U']',  U'}', U'»',
                                                       U'’', U'”',  U'」', U'』', U'）'};
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto s = unicode::scalar_at(text, at);
        if (kClosers.contains(s.value)) out.append(text.substr(at, s.length));
        at += s.length;
    }
    return out;
}

std::optional<std::string_view> sentence_end_in(std::string_view text) {
    // This comes before the search, or the first dot of "..." would be taken for a full stop.
    if (has_trailing_off(text)) return std::nullopt;
    for (std::size_t at = 0; at < text.size();) {
        const auto s = unicode::scalar_at(text, at);
        const std::string_view piece = text.substr(at, s.length);
        for (const std::string_view mark : kSentenceEnds) {
            if (piece == mark) return mark;
        }
        at += s.length;
    }
    return std::nullopt;
}

void end_sentence(std::string& trail, std::string_view mark) {
    static constexpr std::array<std::string_view, 4> kPauses{",", ";", "，", "、"};
    bool cut = trail.empty();
    // Removing one pause can uncover another that was already tried, so the list is run again
    // until nothing matches: ",;" is emptied and becomes the mark.
    for (bool again = true; again;) {
        again = false;
        for (const std::string_view pause : kPauses) {
            if (ends_with(trail, pause)) {
                trail.resize(trail.size() - pause.size());
                cut = again = true;
            }
        }
    }
    if (cut) trail.append(mark);
}

// Looks only at the very end, so a closing quote after the mark gives false. Unlike in
// sentence_end_in, "..." counts here because its last character is a dot.
bool ends_sentence(std::string_view text) {
    for (const std::string_view mark : kSentenceEnds) {
        if (ends_with(text, mark)) return true;
    }
    return false;
}

bool has_kana_or_ideograph(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto s = unicode::scalar_at(text, at);
        const char32_t c = s.value;
        // Hiragana and katakana, then ideograph extension A, then the main ideograph block. Hangul
        // lies outside these ranges and gives false.
        if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF)) return true;
        at += s.length;
    }
    return false;
}

bool ascii_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace quorvane::dictation::rules
