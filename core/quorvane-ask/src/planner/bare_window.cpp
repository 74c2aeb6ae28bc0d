/*
 * Decides whether a question holds nothing but a time and filler words, by deleting what is known
 * and testing what remains. The phrase and filler tables are merged from several sources and kept
 * in function-local statics, so callers share one copy by reference. judge strips digits and
 * period phrases, then the East Asian fillers, and checks the rest against a filler set built for
 * that one text. Removed text leaves a space behind, so that its neighbours do not fuse into a new
 * word.
 */
#include "planner/bare_window.hpp"

#include <algorithm>

#include "dates/window.hpp"
#include "document/lazy.hpp"
#include "localization/text.hpp"
#include "panic.hpp"
#include "planner/normalize.hpp"
#include "planner/period_reader.hpp"
#include "planner/phrases.hpp"
#include "planner/v2.hpp"
#include "planner/vocab.hpp"
#include "planner/words.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::planner::bare_window {

namespace {

namespace utf8 = quorvane_support::utf8;
constexpr std::string_view kPhrases = "data/planner-phrases.json";

// Turns a failed compile into a Panic, because the patterns here are fixed or escaped and a
// failure means a broken assumption, not bad input. The sentence leads the panic message.
Regex compiled(const std::string& source, std::string_view sentence) {
    auto regex = Regex::compile(source);
    if (!regex) throw Panic(std::string(sentence) + ": " + regex.error());
    return std::move(*regex);
}

const std::vector<StripPhrase>& strip_phrases() {
    static document::Lazy<std::vector<StripPhrase>> cell("bare-window-strip-phrases", kPhrases, [] {
        std::vector<std::string> texts = periods::strippable_period_phrases();
        for (const auto& row : dates::window::months().month_stems.rows) {
            // A stem marked needs_day is not taken from this table. Unless another list brings it
            // in, such a word stays in the text and can count as content.
            if (!row.needs_day) texts.push_back(row.stem);
        }
        const auto& extra = phrases().bare_window.extra_strip_phrases;
        texts.insert(texts.end(), extra.begin(), extra.end());
        const auto& overlay = v2::v2_phrases().bare_window.strip_phrases;
        texts.insert(texts.end(), overlay.begin(), overlay.end());
        // Order matters because each phrase is removed from what the one before it left. With
        // "last week" and "week" both in the list, taking "week" first would strand "last".
        normalize::sort_longest_first(texts);
        std::vector<StripPhrase> out;
        out.reserve(texts.size());
        for (const std::string& text : texts) out.push_back(prepare(text));
        return out;
    });
    return cell.get();
}

const std::vector<std::string>& cjk_fillers() {
    static document::Lazy<std::vector<std::string>> cell("bare-window-cjk-fillers", kPhrases, [] {
        std::vector<std::string> out = phrases().bare_window.cjk_bare_window_fillers.values;
        const auto& more = v2::v2_phrases().bare_window.cjk_fillers;
        out.insert(out.end(), more.begin(), more.end());
        // Sorted after the merge, so a long overlay filler is tried before a shorter base filler
        // that it contains.
        normalize::sort_longest_first(out);
        return out;
    });
    return cell.get();
}

const Regex& digits() {
    static const Regex pattern = compiled("\\d+", "a valid pattern");
    return pattern;
}

// An empty phrase is turned away because find would match it at every step and the text would grow
// without end. The search resumes just past the inserted space.
void replace_plain(std::string& text, std::string_view phrase) {
    if (phrase.empty()) return;
    for (std::size_t at = text.find(phrase); at != std::string::npos;
         at = text.find(phrase, at + 1)) {
        text.replace(at, phrase.size(), 1, ' ');
    }
}

}  // namespace

StripPhrase prepare(std::string_view phrase) {
    StripPhrase out;
    out.phrase = std::string(phrase);
    // The probe is the whole first character, not its first byte: for a three-byte character it
    // holds three bytes.
    out.probe = phrase.empty() ? std::string()
                               : std::string(phrase.substr(0, utf8::decode(phrase, 0).length));
    const std::u32string chars = utf8::to_utf32(phrase);
    // One letter of an unspaced script is enough to leave the phrase without a pattern.
    // strip_periods takes the missing pattern as the sign to replace plainly, since \b finds no
    // edge between words written without spaces.
    const bool unspaced = std::any_of(chars.begin(), chars.end(), [](char32_t c) {
        return localization::text::is_alphabetic(c) && normalize::in_unspaced_range(c);
    });
    if (unspaced) return out;
    const std::size_t space = phrase.rfind(' ');
    // Just the last word is looked up among the inflecting stems: "next month" looks up "month",
    // and a phrase without a space is its own last word.
    const std::string last(space == std::string_view::npos ? phrase : phrase.substr(space + 1));
    const BareWindowTables& tables = phrases().bare_window;
    // With a limit of 2, a phrase ending in the stem "abc" also matches "abcde". A phrase whose
    // last word is no such stem has to end at a word edge.
    const std::string tail =
        tables.inflecting_strip_stems.count(last)
            ? "\\p{L}{0," + std::to_string(tables.inflection_tail_letters) + "}"
            : "\\b";
    out.pattern =
        compiled("\\b" + Regex::escape(phrase) + tail, "an escaped literal is a valid pattern");
    return out;
}

const FillerSets& filler_sets() {
    static document::Lazy<FillerSets> cell("bare-window-fillers", "data/vocab.json", [] {
        const Vocab& v = vocab();
        // The risky words of every language are gathered before anything is sorted, so a word that
        // is risky in one language is held back wherever it is listed, the English and period
        // lists included.
        std::set<std::string> risky;
        for (const ForeignFillers& row : v.bare_window_fillers.foreign)
            risky.insert(row.risky.begin(), row.risky.end());
        FillerSets out;
        std::set<std::string> all = v.bare_window_fillers.english_extra;
        all.insert(v.period_vocabulary_tokens.begin(), v.period_vocabulary_tokens.end());
        for (const ForeignFillers& row : v.bare_window_fillers.foreign) {
            all.insert(row.all.begin(), row.all.end());
            std::set<std::string> safe;
            std::set<std::string> shaky;
            // If one language marks "es" as risky and another merely lists it, "es" lands in the
            // risky set of both.
            for (const std::string& word : row.all) (risky.count(word) ? shaky : safe).insert(word);
            out.language_fillers.emplace_back(std::move(safe), std::move(shaky));
        }
        for (const std::string& word : all) {
            if (!risky.count(word)) out.filler_words.insert(word);
        }
        return out;
    });
    return cell.get();
}

std::string strip_periods(std::string_view text) {
    std::string out = digits().replace_all(text, " ");
    for (const StripPhrase& strip : strip_phrases()) {
        // A plain search for one character spares running the regex where it cannot match. It
        // looks at the text as stripped so far, not at the input.
        if (out.find(strip.probe) == std::string::npos) continue;
        if (strip.pattern) {
            out = strip.pattern->replace_all(out, " ");
        } else {
            replace_plain(out, strip.phrase);
        }
    }
    return out;
}

std::string strip_cjk_fillers(std::string_view text) {
    std::string out(text);
    for (const std::string& filler : cjk_fillers()) replace_plain(out, filler);
    return out;
}

bool judge(std::string_view text, bool risky_allowed, const std::set<std::string>& extra_fillers) {
    const std::string stripped = strip_cjk_fillers(strip_periods(text));
    const FillerSets& sets = filler_sets();
    // A copy, because the words added below depend on this text and the shared sets have to stay
    // as they are.
    std::set<std::string> fillers = sets.filler_words;
    fillers.insert(extra_fillers.begin(), extra_fillers.end());
    const std::string content = normalize::content_words(stripped);
    const std::vector<std::string_view> pieces = words::spaced(content);
    const std::set<std::string> words(pieces.begin(), pieces.end());
    // Each language is decided by itself: a safe word of one language does not admit the risky
    // words of another.
    for (const auto& [safe, risky] : sets.language_fillers) {
        const bool shows_language =
            std::any_of(words.begin(), words.end(),
                        [&safe = safe](const std::string& w) { return safe.count(w) > 0; });
        if (risky_allowed || shows_language) fillers.insert(risky.begin(), risky.end());
    }
    return !normalize::has_content_words(stripped, fillers);
}

bool is_bare_window_question(std::string_view question) {
    return judge(question, false);
}

// Looks at the word alone and accepts a risky filler of any language without a safe word beside
// it, unlike judge in its strict mode.
bool is_filler_after_a_matched_phrase(std::string_view word) {
    const FillerSets& sets = filler_sets();
    const std::string w(word);
    if (sets.filler_words.count(w)) return true;
    return std::any_of(sets.language_fillers.begin(), sets.language_fillers.end(),
                       [&w](const auto& pair) { return pair.second.count(w) > 0; });
}

}  // namespace quorvane_ask::planner::bare_window
