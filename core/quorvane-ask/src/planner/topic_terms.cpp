/*
 * Turns a broad question into the few words that name its topic, and offers smaller readers that
 * judge or shorten such topic texts. The main path, in broad_topic_terms_of, normalises the input,
 * strips question and since phrases, gathers candidate words, filters them against the language's
 * scaffolding, adds short names from the question as typed and returns the survivors in text
 * order. Two fallbacks step in when that leaves nothing usable: first Han or Kana runs, then money
 * and unit words. The word tables derive from v2_phrases and are built once, on first use.
 */
#include "planner/topic_terms.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>

#include "document/lazy.hpp"
#include "localization/text.hpp"
#include "panic.hpp"
#include "planner/normalize.hpp"
#include "planner/phrase_spans.hpp"
#include "planner/phrases.hpp"
#include "planner/question_classes.hpp"
#include "planner/reference_clock.hpp"
#include "planner/words.hpp"
#include "quorvane_ask/calendar.hpp"
#include "quorvane_ask/localization/detect.hpp"
#include "quorvane_ask/planner/category.hpp"
#include "quorvane_ask/rerank/guards.hpp"
#include "quorvane_support/utf8.hpp"
#include "readall/plan.hpp"
#include "search/script.hpp"

namespace quorvane_ask::planner::v2 {

namespace {

namespace utf8 = quorvane_support::utf8;
namespace text = localization::text;
using search::script::Script;

// Composes to NFC or decomposes to NFD through ICU. A failure at either step returns the input
// unchanged, so callers never see an error but may get text that is not in the form they asked
// for.
std::string normalized_form(std::string_view s, bool compose) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* form = compose ? icu::Normalizer2::getNFCInstance(status)
                                           : icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return std::string(s);
    const auto source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    const icu::UnicodeString result = form->normalize(source, status);
    if (U_FAILURE(status)) return std::string(s);
    std::string out;
    result.toUTF8String(out);
    return out;
}

bool han_or_kana(std::string_view s) {
    const Script script = Script::dominant(s);
    return script == Script::Han || script == Script::Kana;
}

std::vector<std::string> content_pieces(std::string_view s) {
    const std::string content = normalize::content_words(s);
    const auto pieces = words::spaced(content);
    return {pieces.begin(), pieces.end()};
}

bool is_word_char(char32_t c) {
    return text::is_alphanumeric(c);
}

bool upper_letter(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && text::is_uppercase(c));
}
bool lower_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 0xAA && text::is_lowercase(c));
}

// A two- or three-letter capitalised word inside a sentence ("what did Bo
// say?"), which the length floor would drop.
bool looks_like_a_name(std::string_view word) {
    // Takes composed text: an accented letter is then one scalar for the case tests, whereas a
    // separate combining mark would be judged as a letter of its own. The empty check must come
    // first, as chars.begin() + 1 needs at least one scalar.
    const std::u32string chars = utf8::to_utf32(word);
    if (chars.empty() || !upper_letter(chars[0])) return false;
    if (!std::all_of(chars.begin() + 1, chars.end(), lower_letter)) return false;
    const std::size_t clusters = normalize::grapheme_count(word);
    if (clusters < 2 || clusters > 3) return false;
    const Script script = Script::dominant(word);
    if (script != Script::Latin && script != Script::Cyrillic) return false;
    static const std::u32string vowels =
        U"aeiouyAEIOUY\u0430\u0435\u0451\u0438\u043e\u0443\u044b\u044d\u044e\u044f"
        U"\u0410\u0415\u0401\u0418\u041e\u0423\u042b\u042d\u042e\u042f";
    // Decomposing splits an accented vowel into its base letter and a mark, so "é" is found in the
    // list as "e". A word with no vowel, such as "Mr", is refused here.
    const std::u32string decomposed = utf8::to_utf32(normalized_form(word, false));
    return std::any_of(decomposed.begin(), decomposed.end(),
                       [](char32_t c) { return vowels.find(c) != std::u32string::npos; });
}

std::vector<std::string> short_names(std::string_view vote_text) {
    std::vector<std::string> out;
    const std::string composed = normalized_form(vote_text, true);
    std::vector<std::string> lines;
    {
        std::size_t start = 0;
        for (std::size_t at = 0; at <= composed.size();) {
            const bool end = at == composed.size();
            const auto d = end ? utf8::Decoded{U'\n', 1, true} : utf8::decode(composed, at);
            if (end || d.scalar == U'\n' || d.scalar == U'\r' || d.scalar == 0x2028 ||
                d.scalar == 0x2029) {
                lines.push_back(composed.substr(start, at - start));
                start = at + d.length;
            }
            at += d.length;
        }
    }
    for (const std::string& line : lines) {
        // The local variable does not hide the namespace words: a name before "::" is looked up
        // among namespaces and types only.
        const std::vector<std::string> words = words::white_space_words(line);
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string& word = words[i];
            // A capital proves nothing where a sentence may begin, so a word is passed over when
            // it opens a line, carries an inverted mark, or follows a word ending in one of the
            // marks below. "Dr. Bo" therefore yields no name, while "did Bo" yields "Bo".
            bool initial = i == 0 || word.rfind("\u00bf", 0) == 0 || word.rfind("\u00a1", 0) == 0;
            if (!initial) {
                const std::string& before = words[i - 1];
                for (std::string_view mark : {".", "?", "!", ":", "\u2026"}) {
                    initial =
                        initial ||
                        (before.size() >= mark.size() &&
                         std::string_view(before).substr(before.size() - mark.size()) == mark);
                }
            }
            if (initial) continue;
            const std::string_view trimmed = normalize::trimmed_to_alphanumeric(word);
            if (looks_like_a_name(trimmed)) out.emplace_back(trimmed);
        }
    }
    return out;
}

const TopicScaffolding& scaffolding_of(AskLanguage language) {
    const auto& all = topic_scaffolding();
    const auto it = all.find(language);
    if (it == all.end()) throw Panic("every language is compiled");
    return it->second;
}

const Rows* rows_of(const RowsByKey& table, AskLanguage language) {
    const auto it = table.find(std::string(code(language)));
    return it == table.end() ? nullptr : &it->second;
}

}  // namespace

const std::map<AskLanguage, TopicScaffolding>& topic_scaffolding() {
    static document::Lazy<std::map<AskLanguage, TopicScaffolding>> cell(
        "topic-scaffolding", "data/planner-v2.json", [] {
            const TopicScaffoldingTable& table = v2_phrases().question_class.topic_scaffolding;
            std::map<AskLanguage, TopicScaffolding> out;
            // Walks the full language list rather than the table's keys, so a language without
            // rows still gets an entry, if an empty one. scaffolding_of relies on this and panics
            // on a missing entry.
            for (AskLanguage language : all_ask_languages) {
                TopicScaffolding ts;
                std::vector<std::string> spaced;
                if (const Rows* words = rows_of(table.words, language)) {
                    for (const std::string& row : *words)
                        (han_or_kana(row) ? ts.unspaced : spaced).push_back(row);
                }
                // strip_unspaced_scaffolding takes the first row that fits, so a longer row has to
                // stand before a shorter one that it contains. Rows of equal byte length keep the
                // document's order.
                std::stable_sort(
                    ts.unspaced.begin(), ts.unspaced.end(),
                    [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
                if (const Rows* whole = rows_of(table.whole_words, language))
                    ts.whole_words = *whole;
                if (const Rows* money = rows_of(table.money_and_units, language)) {
                    for (const std::string& row : *money) {
                        // Money and unit rows are matched only as whole words in a set. A Han or
                        // Kana row would not take part in the cutting that unspaced text needs, so
                        // it is refused while the table is built.
                        if (han_or_kana(row)) {
                            throw Panic("moneyAndUnits." + std::string(code(language)) + ": \"" +
                                        row + "\" is not a spaced word");
                        }
                        ts.money_and_units.insert(row);
                    }
                }
                ts.words.insert(spaced.begin(), spaced.end());
                // Money and unit words count as scaffolding as well, which keeps them out of the
                // terms at first. The separate set lets broad_topic_terms_of bring them back when
                // nothing better is left.
                ts.words.insert(ts.money_and_units.begin(), ts.money_and_units.end());
                out.emplace(language, std::move(ts));
            }
            return out;
        });
    return cell.get();
}

namespace {

// A since-phrase belongs to the window, not to the topic.
std::string without_since_phrase(const std::string& r, std::string_view vote_text) {
    const std::vector<std::string> words = words::white_space_words(r);
    const auto since = readall::plan::topic_since(vote_text, words, reference_clock(), date::Monday);
    // Without a since-phrase the text comes back exactly as it was; otherwise it is put together
    // again from the words outside the found range, so its original spacing is not kept.
    if (since.kind != readall::plan::TopicSince::Kind::Found) return r;
    const auto outside = words::outside(words, since.from, since.to);
    return words::joined(outside, 0, outside.size());
}

// The words no topic is made of: the language's scaffolding (but for the
// parts of whole words the text holds) and the words pointing back into the
// conversation.
struct TopicWordFilter {
    // These are references, so the table and both sets must outlive the filter. The keep set lifts
    // a word out of scaffolding only; a word in deixis is refused even when keep holds it.
    const TopicScaffolding& ts;
    const std::set<std::string>& keep;
    const std::set<std::string>& deixis;

    bool scaffolding(const std::string& w) const { return ts.words.count(w) && !keep.count(w); }
    bool passes(const std::string& w) const { return !scaffolding(w) && !deixis.count(w); }
};

// The distinctive words, and in the languages written with Latin letters the
// three-letter words too.
std::vector<std::string> topic_candidates(const std::string& t, AskLanguage language,
                                          const TopicScaffolding& ts) {
    std::vector<std::string> candidates;
    const auto distinctive = rerank::guards::distinctive_words(t);
    // The set removes repeats before the cutting. Spaced words pass through unspaced_topic
    // unchanged, while a chunk that is scaffolding throughout comes back empty, which the caller
    // has to skip.
    for (const std::string& word : std::set<std::string>(distinctive.begin(), distinctive.end())) {
        candidates.push_back(unspaced_topic(word, ts.unspaced));
    }
    if (language == AskLanguage::En || language == AskLanguage::Es || language == AskLanguage::Pt ||
        language == AskLanguage::Fr || language == AskLanguage::De) {
        for (const std::string& piece : content_pieces(t)) {
            const std::u32string chars = utf8::to_utf32(piece);
            // Counts graphemes, not bytes, and wants letters throughout, so "5km" is not taken. A
            // word that is also distinctive may be pushed twice; the caller's set merges the two.
            if (normalize::grapheme_count(piece) == 3 &&
                std::all_of(chars.begin(), chars.end(),
                            [](char32_t c) { return text::is_alphabetic(c); }) &&
                Script::dominant(piece) == Script::Latin) {
                candidates.push_back(piece);
            }
        }
    }
    return candidates;
}

// Adds the short capitalised names of the question that stayed in the topic
// text and are no function word.
void add_short_name_terms(std::set<std::string>& terms, std::string_view vote_text,
                          const std::set<std::string>& runs, AskLanguage language,
                          const TopicWordFilter& filter) {
    const Rows* short_words =
        rows_of(v2_phrases().question_class.short_function_words.words, language);
    for (const std::string& name : short_names(vote_text)) {
        const std::string lower = text::lower(name);
        // The names come from the question as typed, but the topic text has already lost its cue
        // and since phrases. Asking for the name among that text's tokens keeps a stripped word
        // from returning.
        if (!runs.count(lower) || !filter.passes(lower)) continue;
        if (normalize::content_words(lower) != lower || rerank::guards::common_word(lower))
            continue;
        if (short_words &&
            std::find(short_words->begin(), short_words->end(), lower) != short_words->end())
            continue;
        terms.insert(lower);
    }
}

// The words of the broad cues in the question's language (every language's
// when stripping needed them all), but for those that stay words of the
// question's own.
std::set<std::string> broad_cue_words(const std::string& n, std::string_view vote_text,
                                      AskLanguage language, bool every_language) {
    bool cv = false;
    // One occurrence of "resume" that reads as a CV is enough to keep the word out of the cue
    // words for the whole question, so the search stops there.
    for (std::size_t at = n.find("resume"); at != std::string::npos && !cv;
         at = n.find("resume", at + 1)) {
        cv = resume_is_a_cv(n, at, language);
    }
    std::set<std::string> cue_words;
    const std::optional<AskLanguage> only = every_language ? std::nullopt : std::optional(language);
    for (const auto& [cue_code, cue] : in_language(v2_phrases().question_class.broad, only)) {
        for (std::string_view piece : words::spaced(cue)) {
            if (stays_a_word(vote_text, piece, cue_code, language) || (piece == "resume" && cv))
                continue;
            cue_words.emplace(piece);
        }
    }
    return cue_words;
}

}  // namespace

std::optional<std::string> broad_topic_terms_of(std::string_view input, std::string_view vote_text,
                                                AskLanguage language) {
    const std::string n = normalized_form(normalize::normalized(input), true);
    std::string r = strip_question_phrases(n, vote_text, language, true);
    // Unchanged text means the question's own language had no phrase to strip, so a second pass
    // tries without that limit. The flag is kept because the cue words must later come from the
    // same range of languages.
    const bool every_language = r == n;
    if (every_language) r = strip_question_phrases(n, vote_text, language, false);
    const std::string t = without_since_phrase(r, vote_text);

    const TopicScaffolding& ts = scaffolding_of(language);
    const std::set<std::string> keep = whole_word_parts(ts.whole_words, t);
    const std::set<std::string>& deixis = phrases().conversation.deixis_words;
    const TopicWordFilter filter{ts, keep, deixis};

    const std::vector<std::string> candidates = topic_candidates(t, language, ts);
    std::set<std::string> terms;
    for (const std::string& c : candidates) {
        // Empty candidates come from chunks that were wholly scaffolding. An empty term would
        // otherwise count as a topic word and upset the checks below.
        if (!c.empty() && filter.passes(c)) terms.insert(c);
    }

    const std::set<std::string> runs = normalize::tokens(t);
    add_short_name_terms(terms, vote_text, runs, language, filter);

    // Runs only when no candidate or name survived. Particle cutting can leave a single scalar,
    // which is too little for a topic, hence the minimum of two.
    if (terms.empty()) {
        for (const std::string& run : runs) {
            if (!han_or_kana(run)) continue;
            std::string topic = unspaced_topic(run, ts.unspaced);
            if (utf8::scalar_count(topic) >= 2) terms.insert(std::move(topic));
        }
    }

    const std::set<std::string> cue_words = broad_cue_words(n, vote_text, language, every_language);
    const auto only_cue_words = [&] {
        // This is also true for an empty set, so the one test covers both "only cue words" and
        // "nothing left".
        return std::all_of(terms.begin(), terms.end(),
                           [&](const std::string& w) { return cue_words.count(w) > 0; });
    };

    if (only_cue_words()) {
        std::set<std::string> money;
        for (const std::string& c : candidates) {
            // The candidates are read again because the filter had dropped these words as
            // scaffolding. They replace the cue words rather than join them, and words that point
            // back stay out.
            if (ts.money_and_units.count(c) && !deixis.count(c)) money.insert(c);
        }
        if (!money.empty()) terms = std::move(money);
    }
    // The second test is needed because the money words may be cue words themselves, or there may
    // have been none to put in place.
    if (only_cue_words()) return std::nullopt;

    std::vector<std::string> ordered(terms.begin(), terms.end());
    // The set holds terms in byte order, so they are sorted by where they stand: for "garden bike"
    // the places are 0 and 7, and "garden" comes first again. Terms not found in the text share
    // the largest place and go last in byte order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&t](const std::string& a, const std::string& b) {
                         return first_place(t, a) < first_place(t, b);
                     });
    return words::joined(ordered, 0, ordered.size());
}

std::string strip_unspaced_scaffolding(std::string_view chunk,
                                       const std::vector<std::string>& rows) {
    std::string current(chunk);
    if (rows.empty()) return current;
    for (;;) {
        // Tested again after each cut, so a remainder that is itself a row also ends up empty,
        // although each cut leaves at least two scalars.
        if (std::find(rows.begin(), rows.end(), current) != rows.end()) return {};
        bool cut = false;
        const std::size_t length = utf8::scalar_count(current);
        for (const std::string& row : rows) {
            const std::size_t row_length = utf8::scalar_count(row);
            // A one-scalar row is never cut off an end, since it may be part of a longer word. A
            // chunk of five scalars can lose a row of three but not one of four, which would leave
            // only one.
            if (row_length < 2 || length < row_length + 2) continue;
            if (current.compare(0, row.size(), row) == 0) {
                current.erase(0, row.size());
                cut = true;
            } else if (current.size() >= row.size() &&
                       current.compare(current.size() - row.size(), row.size(), row) == 0) {
                current.erase(current.size() - row.size());
                cut = true;
            }
            // Starts over from the longest row after each cut, because the new end may match a row
            // already tried.
            if (cut) break;
        }
        if (!cut) return current;
    }
}

std::string unspaced_topic(std::string_view word, const std::vector<std::string>& rows) {
    std::string current(word);
    if (!han_or_kana(current)) return current;
    const Rows& particles = v2_phrases().question_class.topic_particles.suffixes;
    // Rows and particles are cut in turn until a round changes nothing, since removing a particle
    // may expose a row and the reverse. Each change shortens the text, so the loop ends.
    for (;;) {
        std::string s = strip_unspaced_scaffolding(current, rows);
        if (han_or_kana(s)) {
            for (bool again = true; again;) {
                again = false;
                for (const std::string& particle : particles) {
                    // The strict size test keeps a particle from consuming the whole chunk, so
                    // this step leaves at least something.
                    if (!particle.empty() && particle.size() < s.size() &&
                        s.compare(s.size() - particle.size(), particle.size(), particle) == 0) {
                        s.erase(s.size() - particle.size());
                        again = true;
                        break;
                    }
                }
            }
        }
        if (s == current) return current;
        current = std::move(s);
    }
}

std::size_t first_place(std::string_view t, std::string_view word) {
    if (word.empty()) return std::numeric_limits<std::size_t>::max();
    std::size_t first = std::numeric_limits<std::size_t>::max();
    for (std::size_t at = t.find(word); at != std::string_view::npos; at = t.find(word, at + 1)) {
        if (first == std::numeric_limits<std::size_t>::max()) first = at;
        // Checks the scalars on both sides of the hit. For "art" in "party art" the hit at 1 has
        // letters around it and is only remembered, while the one at 6 stands alone and is
        // returned. In "party" by itself the answer is 1.
        const bool before =
            at > 0 && is_word_char(utf8::decode(t, utf8::floor_boundary(t, at - 1)).scalar);
        const std::size_t end = at + word.size();
        const bool after = end < t.size() && is_word_char(utf8::decode(t, end).scalar);
        if (!before && !after) return at;
    }
    return first;
}

std::optional<AskCategoryRef> category_tail(std::string_view t,
                                            const std::vector<AskCategoryRef>& categories) {
    const auto reference = category::category_reference(t, categories);
    if (!reference) return std::nullopt;
    std::set<std::string> own =
        normalize::tokens(normalize::normalized_name(reference->category.name));
    const auto& nouns = phrases().category.container_nouns;
    own.insert(nouns.begin(), nouns.end());
    // The name's tokens and the container nouns are allowed for; any other content word means the
    // text says more than the category, so it is no mere reference.
    if (normalize::has_content_words(t, own)) return std::nullopt;
    return reference->category;
}

std::string topic_without_category(std::string_view topic, std::string_view category_id,
                                   const std::vector<AskCategoryRef>& categories) {
    const std::vector<std::string> words = words::white_space_words(topic);
    // Tries the shortest head first, and so the longest tail. Starting at 1 and asking for content
    // in the head means a topic that is nothing but the category reference is returned whole.
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string head = words::joined(words, 0, i);
        if (!normalize::has_content_words(head)) continue;
        const auto tail = category_tail(words::joined(words, i, words.size()), categories);
        if (tail && tail->id == category_id) return head;
    }
    return std::string(topic);
}

std::size_t window_lead(const std::vector<std::string>& words, std::size_t start,
                        std::string_view question) {
    // With a start of 0 or 1 no content could stand before a preposition. A start equal to the
    // size is allowed, because only the word before it is read.
    if (start <= 1 || start > words.size()) return start;
    const AskLanguage language = localization::detect_question_with(question, std::nullopt);
    const auto& columns = v2_phrases().aggregate.windows.columns;
    const auto column = columns.find(std::string(code(language)));
    if (column == columns.end() || column->second.leads.empty()) return start;
    const Rows& leads = column->second.leads;
    if (std::find(leads.begin(), leads.end(), words[start - 1]) == leads.end()) return start;
    // Moves back by one word at most. With a start of 3 and a lead at index 2, the result is 2 if
    // the first two words hold content, else 3.
    return normalize::has_content_words(words::joined(words, 0, start - 1)) ? start - 1 : start;
}

bool topic_points_back(std::string_view topic) {
    const std::string lower = text::lower(topic);
    const auto runs = words::alphanumeric_runs(lower);
    const std::vector<std::string> words(runs.begin(), runs.end());
    const PointsBackTable& back = v2_phrases().topic_done.points_back;
    if (words.empty()) return false;
    // A lone determiner points back just as a pronoun does. In longer topics only the first two
    // words decide: a determiner must lead, and a time noun after it names a period instead.
    if (words.size() == 1) return back.pronouns.count(words[0]) || back.determiners.count(words[0]);
    if (!back.determiners.count(words[0])) return false;
    if (back.time_nouns.count(words[1])) return false;
    if (words[0] == "that" && back.conjunction_followers.count(words[1])) return false;
    return true;
}

}  // namespace quorvane_ask::planner::v2
