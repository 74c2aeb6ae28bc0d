/*
 * Finds cue phrases in a normalised question and turns the hits into yes/no labels. `matches`
 * walks a cue table across every language; for each non-Hangul cue `cue_spans` proposes the spans,
 * with `inside_cue_free_word` and `resume_is_a_cv` striking out lookalikes, and `stays_a_word` has
 * the last say. The labels depend on each other: a broad cue rules out a fact lookup, and a
 * fact-lookup cue rules out a list. Positions are byte offsets, while word lengths and endings are
 * judged in whole characters.
 */
#include "planner/question_classes.hpp"

#include <algorithm>

#include "localization/text.hpp"
#include "planner/normalize.hpp"
#include "planner/phrase_spans.hpp"
#include "quorvane_ask/localization/detect.hpp"
#include "quorvane_support/utf8.hpp"
#include "search/script.hpp"

namespace quorvane_ask::planner::v2 {

namespace {

namespace utf8 = quorvane_support::utf8;
using localization::text::is_alphanumeric;
using localization::text::is_white_space;
using search::script::Script;

const Rows* row_of(const RowsByKey& table, std::string_view code) {
    const auto it = table.find(std::string(code));
    return it == table.end() ? nullptr : &it->second;
}

// A language without a row counts as listing nothing.
bool listed(const RowsByKey& table, std::string_view code, std::string_view word) {
    const Rows* row = row_of(table, code);
    return row && std::find(row->begin(), row->end(), word) != row->end();
}

// `at - 1` may fall inside a multi-byte character, so it is moved back to that character's start
// before decoding: after "é" (two bytes), `at` 2 gives byte 1, floored to 0.
bool word_before(std::string_view t, std::size_t at) {
    return at > 0 && is_alphanumeric(utf8::decode(t, utf8::floor_boundary(t, at - 1)).scalar);
}

// The end of the run of word characters that starts at `at`.
std::size_t word_run_end(std::string_view t, std::size_t at) {
    while (at < t.size()) {
        const auto d = utf8::decode(t, at);
        if (!is_alphanumeric(d.scalar)) break;
        at += d.length;
    }
    return at;
}

// The start of the run of word characters that ends at `at`.
std::size_t word_run_start(std::string_view t, std::size_t at) {
    while (word_before(t, at)) at = utf8::floor_boundary(t, at - 1);
    return at;
}

// These scripts are written without spaces between words, so `cue_spans` can't ask for word
// boundaries around such a cue.
bool is_han_or_kana(std::string_view text) {
    const Script s = Script::dominant(text);
    return s == Script::Han || s == Script::Kana;
}

// Overlapping search steps one byte, so "aa" in "aaa" is found at 0 and 1; otherwise only at 0. An
// empty part returns early, since a step of zero bytes would never end.
std::vector<std::size_t> occurrences(std::string_view t, std::string_view part, bool overlapping) {
    std::vector<std::size_t> out;
    if (part.empty()) return out;
    for (std::size_t at = t.find(part); at != std::string_view::npos;
         at = t.find(part, at + (overlapping ? 1 : part.size()))) {
        out.push_back(at);
    }
    return out;
}

// True when an occurrence of `word` starts no earlier than `from` and contains byte `pos`.
bool covers(std::string_view text, std::string_view word, std::size_t from, std::size_t pos) {
    for (std::size_t p : occurrences(text, word, true)) {
        if (p >= from && p <= pos && pos < p + word.size()) return true;
    }
    return false;
}

}  // namespace

// The pairs are views into `table`, which must outlive the result.
std::vector<std::pair<std::string_view, std::string_view>> in_language(
    const CueLangTable& table, std::optional<AskLanguage> language) {
    std::vector<std::pair<std::string_view, std::string_view>> out;
    for (const auto& [code, cues] : table.cues) {
        if (language && code != quorvane_ask::code(*language)) continue;
        for (const std::string& cue : cues) out.emplace_back(code, cue);
    }
    return out;
}

// Spans come out ascending and apart, as `cut_out` needs. The last word of the cue chooses how
// much may follow it: nothing, a listed ending, or up to two characters. The accepted ending
// becomes part of the span.
std::vector<Span> cue_spans(std::string_view t, std::string_view cue, std::string_view code,
                            AskLanguage language) {
    std::vector<Span> out;
    if (cue.empty()) return out;
    // A Han or Kana cue matches wherever it stands, with no boundary, ending or compound test.
    if (is_han_or_kana(cue)) {
        for (std::size_t at : occurrences(t, cue, false)) out.emplace_back(at, at + cue.size());
        return out;
    }
    const QuestionClassTable& classes = v2_phrases().question_class;
    const std::size_t space = cue.rfind(' ');
    const std::string_view last = space == std::string_view::npos ? cue : cue.substr(space + 1);
    const bool is_short = utf8::scalar_count(last) < 4;
    const bool endingless = listed(classes.endingless_words.words, code, last);
    const bool hangul = Script::dominant(cue) == Script::Hangul;
    std::size_t last_end = 0;
    // The search overlaps because a rejected match must not hide a good one that starts inside it;
    // only accepted spans move `last_end`.
    for (std::size_t s : occurrences(t, cue, true)) {
        if (s < last_end) continue;
        const std::size_t e = s + cue.size();
        const std::size_t tail_end = word_run_end(t, e);
        const std::string_view tail = t.substr(e, tail_end - e);
        bool accepted = false;
        std::size_t x = 0;
        // Korean attaches particles directly to the word, so any tail is accepted, but the span
        // grows only over the Hangul directly after the cue and stops at a digit or Latin letter.
        if (hangul) {
            accepted = true;
            for (std::size_t at = e; at < tail_end;) {
                const auto d = utf8::decode(t, at);
                if (Script::dominant(t.substr(at, d.length)) != Script::Hangul) break;
                at += d.length;
                x = at - e;
            }
        } else if (code == "en" || endingless) {
            accepted = tail.empty();
        } else if (is_short) {
            // Below four characters a free ending would let in too many other words, so the tail
            // must be empty or listed for exactly this last word in this language.
            if (tail.empty()) {
                accepted = true;
            } else if (const auto lang = classes.short_word_endings.words.find(std::string(code));
                       lang != classes.short_word_endings.words.end()) {
                const auto endings = lang->second.find(std::string(last));
                accepted = endings != lang->second.end() &&
                           std::find(endings->second.begin(), endings->second.end(), tail) !=
                               endings->second.end();
                x = accepted ? tail.size() : 0;
            }
        } else {
            // A longer word may take up to two more characters of any kind: "abcde" matches in
            // "abcdefg" but not in "abcdefgh".
            accepted = utf8::scalar_count(tail) <= 2;
            x = tail.size();
        }
        // Whatever the ending rule said, the cue must also begin a word and be neither part of a
        // listed compound nor a CV.
        if (!accepted || word_before(t, s) || inside_cue_free_word(t, s, code) ||
            resume_is_a_cv(t, s, language)) {
            continue;
        }
        out.emplace_back(s, e + x);
        last_end = e + x;
    }
    return out;
}

// Looks first for a listed word within the text from the start of the current word, then repeats
// the search with the previous word joined on, since a compound may be typed with a space.
bool inside_cue_free_word(std::string_view t, std::size_t pos, std::string_view code) {
    const Rows* words = row_of(v2_phrases().question_class.cue_free_words.words, code);
    if (!words || pos > t.size()) return false;
    const std::size_t w = word_run_start(t, pos);
    for (const std::string& word : *words) {
        if (covers(t, word, w, pos)) return true;
    }
    if (w == 0) return false;
    const std::size_t space_at = utf8::floor_boundary(t, w - 1);
    // Exactly one white-space character may separate the two words; with two, or with punctuation,
    // `previous` equals `space_at` or this test fails, and nothing is joined.
    if (!is_white_space(utf8::decode(t, space_at).scalar)) return false;
    const std::size_t previous = word_run_start(t, space_at);
    if (previous == space_at) return false;
    const std::string joined =
        std::string(t.substr(previous, space_at - previous)) + std::string(t.substr(w));
    const std::size_t join = space_at - previous;
    // Maps `pos` into the joined text. In "ab cd" with `pos` 3, `w` is 3 and `space_at` 2, giving
    // "abcd", `join` 2 and `joined_pos` 2; a listed "bcd" starts at 1, crosses the join and covers
    // 2, so it counts.
    const std::size_t joined_pos = join + (pos - w);
    for (const std::string& word : *words) {
        for (std::size_t q : occurrences(joined, word, true)) {
            if (q < join && q + word.size() > join && q <= joined_pos &&
                joined_pos < q + word.size())
                return true;
        }
    }
    return false;
}

// The whole run from `pos` must be "resume", so "resumed" stays a cue. The determiner lists of all
// languages are consulted, but a French question is exempt altogether.
bool resume_is_a_cv(std::string_view t, std::size_t pos, AskLanguage language) {
    if (language == AskLanguage::Fr || pos > t.size()) return false;
    if (t.substr(pos, word_run_end(t, pos) - pos) != "resume") return false;
    std::string_view before = t.substr(0, pos);
    while (!before.empty()) {
        const std::size_t at = utf8::floor_boundary(before, before.size() - 1);
        if (!is_white_space(utf8::decode(before, at).scalar)) break;
        before = before.substr(0, at);
    }
    // Only white space was skipped, so punctuation before "resume" leaves this empty and the word
    // is not taken for a CV.
    const std::string_view previous = before.substr(word_run_start(before, before.size()));
    if (previous.empty()) return false;
    for (const auto& [code, words] : v2_phrases().question_class.resume_after.words) {
        if (std::find(words.begin(), words.end(), previous) != words.end()) return true;
    }
    return false;
}

bool stopped_elsewhere(std::string_view word, AskLanguage language) {
    return listed(v2_phrases().question_class.stopped_elsewhere.words, code(language), word);
}

// Offsets refer to `text` as given. "(what's new?)" yields "what's" at 1 to 7 and "new" at 8 to
// 11; a piece made only of punctuation yields nothing.
std::vector<QuestionWord> question_words(std::string_view text) {
    std::vector<QuestionWord> out;
    std::size_t start = 0;
    const auto piece = [&](std::size_t end) {
        std::size_t a = start;
        while (a < end) {
            const auto d = utf8::decode(text, a);
            if (is_alphanumeric(d.scalar)) break;
            a += d.length;
        }
        std::size_t b = a;
        for (std::size_t at = a; at < end;) {
            const auto d = utf8::decode(text, at);
            at += d.length;
            // `b` follows the last alphanumeric seen, so trailing marks drop off while an inner
            // apostrophe or hyphen stays.
            if (is_alphanumeric(d.scalar)) b = at;
        }
        if (b > a) out.push_back({a, b, std::string(text.substr(a, b - a))});
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto d = utf8::decode(text, at);
        if (is_white_space(d.scalar)) {
            piece(at);
            start = at + d.length;
        }
        at += d.length;
    }
    // The last word has no white space after it and would be lost without this call.
    piece(text.size());
    return out;
}

// Hangul cues bypass `cue_spans` and may therefore start in the middle of a word; only the
// compound test can reject them. Other cues must also pass `stays_a_word`, which judges the
// matched text with its ending.
bool matches(const CueLangTable& table, std::string_view t, AskLanguage language,
             std::string_view vote_text) {
    for (const auto& [code, cue] : in_language(table, std::nullopt)) {
        if (Script::dominant(cue) == Script::Hangul) {
            for (std::size_t at : occurrences(t, cue, false)) {
                if (!inside_cue_free_word(t, at, code)) return true;
            }
            continue;
        }
        for (const Span& span : cue_spans(t, cue, code, language)) {
            if (!stays_a_word(vote_text, t.substr(span.first, span.second - span.first), code,
                              language))
                return true;
        }
    }
    return false;
}

// The language is detected from the text as typed, the cues are sought in the normalised copy.
bool broad_topic_of(std::string_view text, std::string_view vote_text) {
    const std::string t = normalize::normalized(text);
    const AskLanguage language = localization::detect_question_with(text, std::nullopt);
    return matches(v2_phrases().question_class.broad, t, language, vote_text);
}

// The broad table is tried first: a question with cues of both kinds is broad and not a fact
// lookup.
bool fact_lookup_of(std::string_view text, std::string_view vote_text) {
    const std::string t = normalize::normalized(text);
    const AskLanguage language = localization::detect_question_with(text, std::nullopt);
    const QuestionClassTable& classes = v2_phrases().question_class;
    if (matches(classes.broad, t, language, vote_text)) return false;
    return matches(classes.fact_lookup, t, language, vote_text);
}

// With no separate vote text, the question votes for itself. The list cues go through
// `starts_a_word` instead of `cue_spans`.
bool list_shaped(std::string_view text) {
    const std::string t = normalize::normalized(text);
    const AskLanguage language = localization::detect_question_with(text, std::nullopt);
    const QuestionClassTable& classes = v2_phrases().question_class;
    if (matches(classes.fact_lookup, t, language, text)) return false;
    for (const auto& [code, cue] : in_language(classes.list_shaped, std::nullopt)) {
        if (starts_a_word(t, cue)) return true;
    }
    return false;
}

}  // namespace quorvane_ask::planner::v2
