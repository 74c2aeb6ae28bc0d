/*
 * Prepares the completed-items word lists of each language and blanks out compound scaffolding
 * words in a question. columns() builds one Column per entry of the phrase data on first use; the
 * constructor joins related rows, sorts them longest first where text is matched piece by piece,
 * and turns whole-word lists into sets. resolved_category_names() yields the words of the category
 * in scope, and without_compounds() takes such words so that it can shield them while it blanks.
 * The prepared lists are static and handed out const, so readers can keep references to them.
 */
#include "planner/status_columns.hpp"

#include <algorithm>

#include "document/lazy.hpp"
#include "panic.hpp"
#include "planner/normalize.hpp"
#include "planner/status_chars.hpp"
#include "planner/words.hpp"
#include "quorvane_ask/planner/category.hpp"

namespace quorvane_ask::planner::status {

namespace {

constexpr std::string_view kDocument = "data/planner-v2.json";

using Rows = std::vector<std::string>;

// Keeps the order of the arguments and any duplicates. The order matters when the result goes
// through longest_first(), where entries of equal length stay in list order.
Rows joined(std::initializer_list<const Rows*> lists) {
    Rows out;
    for (const Rows* list : lists) out.insert(out.end(), list->begin(), list->end());
    return out;
}

// A language without rows gets a shared static empty list, so the returned reference is valid in
// both cases.
const Rows& rows_of(const v2::RowsByKey& table, const std::string& language) {
    static const Rows none;
    const auto found = table.find(language);
    return found == table.end() ? none : found->second;
}

std::set<std::string> set_of(const Rows& rows) {
    return {rows.begin(), rows.end()};
}

// With `single_only`, a row counts only if its first character is the whole row: "事" is 3 bytes
// and decodes with length 3, so it is kept, while "事情" is 6 bytes and is skipped. Without it, a
// longer row contributes its first character.
std::vector<char32_t> first_chars(const Rows& rows, bool single_only) {
    std::vector<char32_t> out;
    for (const auto& row : rows) {
        if (row.empty()) continue;
        const auto d = quorvane_support::utf8::decode(row, 0);
        if (single_only && d.length != row.size()) continue;
        out.push_back(d.scalar);
    }
    return out;
}

// Holds a letter, and every letter or digit lies in an unspaced range.
bool is_unspaced_word(std::string_view word) {
    bool letter = false;
    for (std::size_t at = 0; at < word.size();) {
        const auto d = quorvane_support::utf8::decode(word, at);
        at += d.length;
        if (chars::is_letter(d.scalar)) letter = true;
        // Punctuation passes this test, so a hyphen does not disqualify a word, but a single
        // letter or digit outside the unspaced ranges does.
        if (chars::is_word_char(d.scalar) && !normalize::in_unspaced_range(d.scalar)) return false;
    }
    // False for an empty word and for one made of digits or punctuation alone.
    return letter;
}

}  // namespace

std::vector<std::string> longest_first(std::vector<std::string> list) {
    normalize::sort_longest_first(list);
    return list;
}

// The order is relied on by Reader::is_hangul_scaffolding(), which cuts the first particle that
// fits and so must meet the longest one first.
const std::vector<std::string>& hangul_particles() {
    static document::Lazy<std::vector<std::string>> cell("status-hangul-particles", kDocument, [] {
        return longest_first(v2::v2_phrases().status_scaffolding.hangul_particles);
    });
    return cell.get();
}

const Regex& ordinals() {
    static document::Lazy<Regex> cell("status-ordinals", kDocument, [] {
        // The closing \b rejects an alternative that stops too early: in "2eme" the branch `e`
        // matches but no boundary follows, so `eme` is the one that succeeds.
        auto compiled = Regex::compile("\\b\\d+(?:st|nd|rd|th|er|re|e|ème|eme|º|ª)\\b");
        if (!compiled) throw Panic("a valid pattern: " + compiled.error());
        return std::move(*compiled);
    });
    return cell.get();
}

std::vector<std::string> resolved_category_names(std::string_view question,
                                                 const std::vector<AskCategoryRef>& categories) {
    const auto scoped = category::category_filter(question, categories);
    if (!scoped) return {};
    std::vector<std::string> out;
    // The loop does not stop at the first match, so entries that share the id all add their words.
    for (const auto& ref : categories) {
        if (ref.id != *scoped) continue;
        for (const auto& word : normalize::tokens(normalize::normalized_name(ref.name))) {
            out.push_back(word);
        }
    }
    return longest_first(std::move(out));
}

// Most lists come from the column's own table `t`, but the open conjunctions and the negation
// words are kept elsewhere in the scaffolding data and are looked up by language code. Any code
// other than zh, ja and ko keeps the Spaced default.
Column::Column(std::string code, const v2::CompletedColumn& t) : language(std::move(code)) {
    if (language == "zh" || language == "ja") {
        script = ColumnScript::Unspaced;
    } else if (language == "ko") {
        script = ColumnScript::Hangul;
    }
    looks_past_noun_heads = language == "en" || language == "de" || language == "ru";

    const auto& status = v2::v2_phrases().status_scaffolding;
    cues = t.cues;
    for (const auto& row : t.determiners) {
        std::vector<std::string> split;
        for (auto piece : words::split(row, ' ')) split.emplace_back(piece);
        determiner_words.push_back(std::move(split));
    }
    determiners = longest_first(t.determiners);
    measure_determiners = longest_first(t.measure_determiners);
    // The measure determiners are also kept apart from the numerals because
    // Reader::unspaced_objects() starts a slot at a measure determiner but not at a bare numeral.
    counters = longest_first(joined({&t.measure_determiners, &t.numerals}));
    measure_words = longest_first(t.measure_words);
    stop_chars = first_chars(t.stops, false);
    object_particles = t.object_particles;
    // Longer nouns are left out because the reader compares this list with a single character; the
    // first character of a longer noun would match unrelated words.
    noun_chars = first_chars(t.nouns, true);
    conjunctions =
        longest_first(joined({&t.conjunctions, &rows_of(status.open.conjunctions, language)}));
    // Nouns are absent here but present in the filler phrases below. A slot's leading words are
    // skipped with this list, and generic nouns are taken out of what remains afterwards.
    slot_words = longest_first(joined({&t.words, &t.determiners}));
    filler_phrases = longest_first(joined({&t.nouns, &t.words, &t.conjunctions}));
    for (const Rows* list : {&t.nouns, &t.words}) {
        for (const auto& row : *list) {
            // One-character rows stay out, since blanking them throughout an unspaced text would
            // cut into longer words that contain the character.
            if (quorvane_support::utf8::scalar_count(row) >= 2) compounds.push_back(row);
        }
    }
    compounds = longest_first(std::move(compounds));

    articles = set_of(t.articles);
    prepositions = set_of(t.prepositions);
    scaffolding = set_of(joined({&t.nouns, &t.words}));
    // Negations are looked up one word at a time, so a row with a space could never match and is
    // dropped. The determiners below get the same treatment, and their longer rows remain
    // available in `determiner_words`.
    for (const auto& row : rows_of(status.negation.words, language)) {
        if (row.find(' ') == std::string::npos) negations.insert(row);
    }
    for (const auto& row : t.determiners) {
        if (row.find(' ') == std::string::npos) determiner_set.insert(row);
    }
    nouns = set_of(t.nouns);
    phrase_stops = set_of(t.phrase_stops);
}

// Works in three steps: category words become private-use placeholders, compounds become spaces,
// and the placeholders are turned back. Take compound AB and category word ABC, the letters
// standing for unspaced characters: xABCy is masked to x, placeholder, y, then AB finds nothing,
// and the result is xABCy again. Without the mask it would be "x Cy".
std::string Column::without_compounds(std::string_view text,
                                      const std::vector<std::string>& category_words) const {
    // Matches the block U+E000 to U+E0FF tested below, so the two must change together. Category
    // words beyond this number get no protection.
    constexpr std::size_t kMostPlaceholders = 256;
    struct Entry {
        std::string text;
        std::string replacement;
    };
    std::vector<std::pair<std::string, std::string>> kept;  // (word, placeholder)
    for (const auto& word : category_words) {
        if (kept.size() == kMostPlaceholders) break;
        if (!is_unspaced_word(word)) continue;
        // The placeholder is numbered by position among the kept words, so the third one gets
        // U+E002.
        kept.emplace_back(
            word, quorvane_support::utf8::encode(static_cast<char32_t>(0xE000 + kept.size())));
    }
    std::vector<Entry> entries;
    for (const auto& compound : compounds) entries.push_back({compound, " "});
    for (const auto& [word, placeholder] : kept) entries.push_back({word, placeholder});
    // Compounds and category words share one order, so the longer text wins where they overlap: a
    // category word is masked before a shorter compound can cut it, and a compound that contains a
    // shorter category word is blanked whole.
    normalize::sort_longest_first(entries,
                                  [](const Entry& e) -> const std::string& { return e.text; });

    // Only the placeholders may hold the private-use block while masking.
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto d = quorvane_support::utf8::decode(text, at);
        if (d.scalar >= 0xE000 && d.scalar <= 0xE0FF) {
            // A private-use character already in the text would otherwise be turned into a
            // category word by the last step.
            out += ' ';
        } else {
            out.append(text.substr(at, d.length));
        }
        at += d.length;
    }
    for (const auto& entry : entries) out = words::replaced(out, entry.text, entry.replacement);
    for (const auto& [word, placeholder] : kept) out = words::replaced(out, placeholder, word);
    return out;
}

// Readers hold references and pointers to these columns, which is why the vector is filled
// completely before it is handed out and is const afterwards.
const std::vector<Column>& columns() {
    static document::Lazy<std::vector<Column>> cell("status-columns", kDocument, [] {
        std::vector<Column> out;
        for (const auto& [code, table] : v2::v2_phrases().status_scaffolding.completed) {
            out.emplace_back(code, table);
        }
        return out;
    });
    return cell.get();
}

}  // namespace quorvane_ask::planner::status
