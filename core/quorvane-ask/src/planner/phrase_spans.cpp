/*
 * Finds question wording in a text and cuts it out, so that the words carrying the topic remain.
 * Spans are byte offsets, start inclusive and end exclusive, and hold only for the exact string
 * they were found in. Cues and leftover phrases supply the spans, `stays_a_word` vetoes cues that
 * are ordinary words in the question's language, and `cut_out` removes the rest. The vote text is
 * passed separately from the text being cut, so the language decision stays the same while that
 * text shrinks.
 */
#include "planner/phrase_spans.hpp"

#include <algorithm>

#include "localization/text.hpp"
#include "planner/words.hpp"
#include "quorvane_ask/localization/detect.hpp"
#include "quorvane_support/utf8.hpp"
#include "search/script.hpp"

namespace quorvane_ask::planner::v2 {

namespace {

namespace utf8 = quorvane_support::utf8;
using localization::text::is_alphanumeric;
using localization::text::is_white_space;

// In a phrase, this part stands for one or more skipped words.
constexpr std::string_view kGap = "\u2026";

// Steps back to the start of the preceding character before decoding, since `at - 1` may fall
// inside a multi-byte sequence. The start of the text has nothing before it.
bool alnum_before(std::string_view t, std::size_t at) {
    return at > 0 && is_alphanumeric(utf8::decode(t, utf8::floor_boundary(t, at - 1)).scalar);
}

bool alnum_at(std::string_view t, std::size_t at) {
    return at < t.size() && is_alphanumeric(utf8::decode(t, at).scalar);
}

// The pointer leads into the shared vote tables; null means the language has no row there.
const localization::VoteRow* vote_row(AskLanguage language) {
    for (const auto& row : localization::vote_tables().rows) {
        if (row.language == language) return &row;
    }
    return nullptr;
}

// The class cues of `language` (every language when none), fact lookups
// first, with the spans `stays_a_word` does not keep as ordinary words.
void append_cue_spans(std::vector<Span>& out, std::string_view text, std::string_view vote_text,
                      AskLanguage language, std::optional<AskLanguage> only) {
    const QuestionClassTable& classes = v2_phrases().question_class;
    for (const CueLangTable* table : {&classes.fact_lookup, &classes.broad}) {
        for (const auto& [code, cue] : in_language(*table, only)) {
            for (const Span& span : cue_spans(text, cue, code, language)) {
                if (!stays_a_word(vote_text, text.substr(span.first, span.second - span.first),
                                  code, language)) {
                    out.push_back(span);
                }
            }
        }
    }
}

// Null when the language has no leftover phrases, which callers treat as nothing to do.
const Rows* leftover_phrases(AskLanguage language) {
    const auto& cues = v2_phrases().question_class.leftover_phrases.cues;
    const auto it = cues.find(std::string(code(language)));
    return it == cues.end() ? nullptr : &it->second;
}

}  // namespace

std::vector<Span> phrase_spans(std::string_view text, std::string_view phrase) {
    std::vector<Span> out;
    const std::vector<QuestionWord> words = question_words(text);
    const std::vector<std::string_view> parts = words::split(phrase, ' ');
    const std::size_t n = words.size();
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i;
        std::vector<Span> found;
        bool matched = true;
        for (std::size_t p = 0; p < parts.size() && matched; ++p) {
            if (parts[p] == kGap) {
                while (p + 1 < parts.size() && parts[p + 1] == kGap) ++p;
                // A gap at the end asks for nothing more, so what has matched so far stands.
                if (p + 1 == parts.size()) break;
                const std::string_view next = parts[++p];
                // Starting one word further on makes the gap skip at least one word. The nearest
                // occurrence of the next part is taken, and later ones are not tried if the rest
                // then fails.
                std::size_t k = j + 1;
                while (k < n && words[k].word != next) ++k;
                if (k >= n) {
                    matched = false;
                    break;
                }
                found.emplace_back(words[k].start, words[k].end);
                j = k + 1;
            } else if (j < n && words[j].word == parts[p]) {
                found.emplace_back(words[j].start, words[j].end);
                ++j;
            } else {
                matched = false;
            }
        }
        // A phrase made of gaps alone matches without any words; the check for an empty result
        // keeps `i` advancing in that case.
        if (matched && !found.empty()) {
            out.insert(out.end(), found.begin(), found.end());
            i = j;
        } else {
            ++i;
        }
    }
    return out;
}

// The result is grouped by cue and phrase, not sorted by position, and spans from different groups
// may overlap.
std::vector<Span> question_phrase_spans(std::string_view text, std::string_view vote_text,
                                        AskLanguage language) {
    std::vector<Span> out;
    append_cue_spans(out, text, vote_text, language, language);
    if (const Rows* phrases = leftover_phrases(language)) {
        for (const std::string& phrase : *phrases) {
            std::vector<Span> merged;
            for (const Span& span : phrase_spans(text, phrase)) {
                if (!merged.empty()) {
                    // Neighbouring word spans with just white space between them become one: 0 to
                    // 4 and 5 to 7 give 0 to 7. For a span that begins before the previous one
                    // ends, the placeholder "x" is not white space and so prevents the merge.
                    const std::string_view between =
                        span.first >= merged.back().second
                            ? text.substr(merged.back().second, span.first - merged.back().second)
                            : std::string_view("x");
                    const std::u32string gap = utf8::to_utf32(between);
                    if (std::all_of(gap.begin(), gap.end(),
                                    [](char32_t c) { return is_white_space(c); })) {
                        merged.back().second = span.second;
                        continue;
                    }
                }
                merged.push_back(span);
            }
            out.insert(out.end(), merged.begin(), merged.end());
        }
    }
    // Cues of all languages are tried only when the question's own language yielded nothing.
    if (out.empty()) append_cue_spans(out, text, vote_text, language, std::nullopt);
    return out;
}

std::string strip_question_phrases(std::string_view text, std::string_view vote_text,
                                   AskLanguage language, bool own_language) {
    const QuestionClassTable& classes = v2_phrases().question_class;
    const std::optional<AskLanguage> only = own_language ? std::optional(language) : std::nullopt;
    std::vector<std::pair<std::string_view, std::string_view>> pairs =
        in_language(classes.fact_lookup, only);
    const auto broad = in_language(classes.broad, only);
    pairs.insert(pairs.end(), broad.begin(), broad.end());
    // Longer cues, measured in bytes, go first, so that a short cue inside a longer one cannot
    // break it up. The stable sort keeps fact lookups ahead of broad cues of the same length.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return a.second.size() > b.second.size();
    });
    std::string current(text);
    for (const auto& [code, cue] : pairs) {
        std::vector<Span> spans;
        // The spans are searched afresh for each cue, because every cut shifts the offsets.
        for (const Span& span : cue_spans(current, cue, code, language)) {
            const std::string_view word =
                std::string_view(current).substr(span.first, span.second - span.first);
            if (!stays_a_word(vote_text, word, code, language)) spans.push_back(span);
        }
        if (!spans.empty()) current = cut_out(current, spans);
    }
    // Leftover phrases belong to a single language, so they are left alone when cues of all
    // languages are being stripped.
    if (own_language) {
        if (const Rows* phrases = leftover_phrases(language)) {
            for (const std::string& phrase : *phrases)
                current = cut_out(current, phrase_spans(current, phrase));
        }
    }
    return current;
}

// Puts one space in place of each span, so the words around it stay apart; runs of spaces are not
// collapsed. Spans must come in ascending order: one that starts before the end of the last cut,
// is reversed or runs past the text is skipped.
std::string cut_out(std::string_view text, const std::vector<Span>& spans) {
    std::string out;
    std::size_t cursor = 0;
    for (const Span& span : spans) {
        if (span.first < cursor || span.second > text.size() || span.first > span.second) continue;
        out.append(text.substr(cursor, span.first - cursor));
        out += ' ';
        cursor = span.second;
    }
    out.append(text.substr(cursor));
    return out;
}

// Tells whether a matched cue should be left in the text as an ordinary word. That takes a cue
// from another language and a word listed for the question's language as cued elsewhere; the votes
// of the question's tokens then settle it.
bool stays_a_word(std::string_view vote_text, std::string_view word, std::string_view cue_code,
                  AskLanguage language) {
    if (cue_code.size() == 2 && cue_code == code(language)) return false;
    const auto& cued = v2_phrases().question_class.cued_elsewhere.words;
    const auto row = cued.find(std::string(code(language)));
    if (row == cued.end() ||
        std::find(row->second.begin(), row->second.end(), word) == row->second.end()) {
        return false;
    }
    const auto cue_language = from_code(cue_code);
    // Without a known language, a vote row or tokens there is no evidence for the cue's language,
    // so the listed word stays.
    if (!cue_language) return true;
    const localization::VoteRow* theirs = vote_row(*cue_language);
    if (!theirs) return true;
    const localization::VoteRow* ours = vote_row(language);
    const auto tokens = localization::question_tokens(vote_text);
    if (tokens.empty() || theirs->words.empty()) return true;
    for (const std::string& token : tokens) {
        // One token that votes for the cue's language and not for the question's own is enough to
        // treat the word as a cue. Tokens shared by both languages decide nothing.
        if (theirs->words.count(token) && !(ours && ours->words.count(token))) return false;
    }
    return true;
}

// Checks the start of the word and leaves its end free, so "plan" is found in "planner" but not in
// "explan".
bool starts_a_word(std::string_view text, std::string_view cue) {
    if (cue.empty()) return false;
    const auto script = search::script::Script::dominant(cue);
    // Han and Kana text does not mark word starts with spaces, so any occurrence counts.
    if (script == search::script::Script::Han || script == search::script::Script::Kana) {
        return text.find(cue) != std::string_view::npos;
    }
    for (std::size_t at = text.find(cue); at != std::string_view::npos;
         at = text.find(cue, at + cue.size())) {
        if (!alnum_before(text, at)) return true;
    }
    return false;
}

// Splits at hyphens the phrases that occur in the text as whole words: "follow-up" gives "follow"
// and "up", and a phrase without a hyphen is added as it is. One occurrence with no letter or
// digit on either side is enough, and the set drops repeated parts.
std::set<std::string> whole_word_parts(const std::vector<std::string>& phrases,
                                       std::string_view text) {
    std::set<std::string> out;
    for (const std::string& phrase : phrases) {
        if (phrase.empty()) continue;
        bool whole = false;
        for (std::size_t at = text.find(phrase); at != std::string_view::npos && !whole;
             at = text.find(phrase, at + phrase.size())) {
            whole = !alnum_before(text, at) && !alnum_at(text, at + phrase.size());
        }
        if (!whole) continue;
        for (std::size_t at = 0;;) {
            const std::size_t dash = phrase.find('-', at);
            out.insert(
                phrase.substr(at, dash == std::string::npos ? std::string::npos : dash - at));
            if (dash == std::string::npos) break;
            at = dash + 1;
        }
    }
    return out;
}

}  // namespace quorvane_ask::planner::v2
