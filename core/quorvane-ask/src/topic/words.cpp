/*
 * Splits a topic into words and builds the full-text expression that finds them. Each token of the
 * composed text is given to match_expression; where that would search a short word as a prefix,
 * the word's exact forms, quoted and joined with OR, take its place. Latin forms are plurals
 * chosen by language, while Cyrillic ones come from adding and stripping endings. The forms are
 * also kept on the word, so that later steps can compare with the same list that was searched.
 */
#include "topic/words.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

#include "localization/text.hpp"
#include "planner/normalize.hpp"
#include "planner/question_classes.hpp"
#include "quorvane_ask/search/highlight.hpp"
#include "quorvane_storage/query.hpp"
#include "quorvane_support/utf8.hpp"
#include "search/script.hpp"

namespace quorvane_ask::topic {
namespace {

namespace text = localization::text;
using search::script::Script;

constexpr std::array<std::string_view, 25> kRussianEndings = {
    "а", "у", "ом", "е", "ы",  "ов", "ам", "ами", "ах", "ой", "ей", "ю",  "я",
    "и", "о", "ь",  "й", "ем", "ев", "ям", "ями", "ях", "ью", "ём", "ёй",
};
// Endings that leave a stem too easily mistaken for another word.
constexpr std::array<std::string_view, 4> kUnstripped = {"ем", "ев", "ём", "ёй"};
// Stems that are words in their own right and so are not searched bare; they still take endings.
constexpr std::array<std::string_view, 27> kFunctionWords = {
    "ли", "но", "со", "во", "об", "ко", "то", "не", "ни", "же", "бы", "да", "на", "по",
    "за", "до", "из", "от", "он", "мы", "вы", "их", "им", "та", "ту", "те", "ты",
};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The suffixes are tried without checking spelling: English "box" gets both "boxs" and "boxes",
// "cat" only "cats". A language without a list leaves the word as its only form.
std::vector<std::string_view> plural_suffixes(std::string_view w, AskLanguage language) {
    switch (language) {
        case AskLanguage::En:
            if (ends_with(w, "s") || ends_with(w, "x") || ends_with(w, "z") || ends_with(w, "ch") ||
                ends_with(w, "sh"))
                return {"s", "es"};
            return {"s"};
        case AskLanguage::Es:
        case AskLanguage::Pt:
            return {"s", "es"};
        case AskLanguage::Fr:
            return {"s", "x"};
        case AskLanguage::De:
            return {"e", "en", "er", "n"};
        default:
            return {};
    }
}

class Forms {
public:
    void add(std::string form) {
        if (std::find(list_.begin(), list_.end(), form) == list_.end())
            list_.push_back(std::move(form));
    }
    void add_with_endings(const std::string& stem) {
        for (const auto ending : kRussianEndings) add(stem + std::string(ending));
    }
    std::vector<std::string> take() { return std::move(list_); }

private:
    std::vector<std::string> list_;
};

std::vector<std::string> cyrillic_forms(const std::string& w) {
    const auto g = search::highlight::graphemes(w);
    // A word of up to three graphemes may be cut to two, a longer one to no fewer than three.
    const std::size_t min_stem = g.size() > 3 ? 3 : 2;
    std::vector<std::vector<std::string>> variants{std::vector<std::string>(g.begin(), g.end())};
    // From the fourth grapheme on, each е or ё doubles the variants, so "полет" also yields
    // "полёт". Tokens from words() have at most five graphemes here, which limits this to four
    // variants.
    for (std::size_t i = 3; i < g.size(); ++i) {
        if (g[i] != "е" && g[i] != "ё") continue;
        const std::string other = g[i] == "е" ? "ё" : "е";
        // Fixed before the loop, which appends to the same list; otherwise it would go on to copy
        // its own additions.
        const std::size_t held = variants.size();
        for (std::size_t v = 0; v < held; ++v) {
            auto copy = variants[v];
            copy[i] = other;
            variants.push_back(std::move(copy));
        }
    }
    Forms forms;
    for (const auto& pieces : variants) {
        std::string v;
        for (const auto& piece : pieces) v += piece;
        forms.add(v);
        forms.add_with_endings(v);
        // Every ending that fits is tried, not just the longest. "книга" loses "а" and gives the
        // stem "книг", which brings in "книги" and "книгу".
        for (const auto ending : kRussianEndings) {
            if (listed(kUnstripped, ending) || !ends_with(v, ending)) continue;
            const std::string stem = v.substr(0, v.size() - ending.size());
            if (planner::normalize::grapheme_count(stem) < min_stem) continue;
            // "вой" without "й" leaves "во", which is listed: it is not added itself, but "вою"
            // is.
            if (!listed(kFunctionWords, stem)) forms.add(stem);
            forms.add_with_endings(stem);
        }
    }
    return forms.take();
}

// The endings and the test for ё compare bytes, so a й or ё written as a letter plus a combining
// mark must first become one character. If ICU fails or the text is too long for its 32-bit
// length, the text is returned unchanged.
std::string nfc(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || s.size() > std::size_t(INT32_MAX)) return std::string(s);
    const auto source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    const icu::UnicodeString composed = normalizer->normalize(source, status);
    if (U_FAILURE(status)) return std::string(s);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

bool all_alphanumeric(std::string_view token) {
    for (std::size_t at = 0; at < token.size();) {
        const auto d = quorvane_support::utf8::decode(token, at);
        if (!text::is_alphanumeric(d.scalar)) return false;
        at += d.length;
    }
    return true;
}

// Only short tokens take forms: "tax" does and "taxi" does not, "книга" with five graphemes does
// and "книгам" with six does not. One hyphen or other sign is enough to refuse a token.
bool takes_forms(std::string_view token) {
    const std::size_t length = planner::normalize::grapheme_count(token);
    const Script script = Script::dominant(token);
    const bool short_word =
        (script == Script::Latin && length < 4) || (script == Script::Cyrillic && length < 6);
    return short_word && all_alphanumeric(token);
}

bool prefix_search(std::string_view e) {
    return ends_with(e, "*") || ends_with(e, "*)");
}

}  // namespace

std::optional<std::vector<std::string>> short_word_forms(std::string_view word,
                                                         AskLanguage language) {
    const std::string w = text::lower(word);
    const Script script = Script::dominant(w);
    if (script == Script::Cyrillic) return cyrillic_forms(w);
    if (script != Script::Latin) return std::nullopt;
    Forms forms;
    forms.add(w);
    for (const auto suffix : plural_suffixes(w, language)) forms.add(w + std::string(suffix));
    return forms.take();
}

std::vector<TopicWord> words(std::string_view topic_text, AskLanguage language) {
    std::vector<TopicWord> out;
    for (auto& token : search::highlight::tokenize(nfc(topic_text))) {
        const std::optional<std::string> e = quorvane_storage::query::match_expression(token, true);
        // A token without an expression goes on only if stopped_elsewhere accepts it, and it then
        // needs forms to be searched at all.
        if (!e && !planner::v2::stopped_elsewhere(token, language)) continue;
        std::optional<std::vector<std::string>> forms;
        if (takes_forms(token)) forms = short_word_forms(token, language);
        if (!forms) {
            if (!e) continue;
            out.push_back({std::move(token), *e, std::nullopt});
            continue;
        }
        // An expression that is not a prefix search is used as it is. The forms are left out, so
        // topic_snippet treats the word as a plain one.
        if (e && !prefix_search(*e)) {
            out.push_back({std::move(token), *e, std::nullopt});
            continue;
        }
        std::string quoted;
        // The forms are quoted without escaping, which holds because takes_forms admits only
        // alphanumeric tokens. English "tax" becomes "tax" OR "taxs" OR "taxes".
        for (const auto& form : *forms) quoted += (quoted.empty() ? "\"" : " OR \"") + form + "\"";
        out.push_back({std::move(token), std::move(quoted), std::move(forms)});
    }
    return out;
}

std::optional<std::string> expression(std::string_view topic_text, AskLanguage language) {
    std::string out;
    // A word's expression may itself contain OR without brackets; joining with OR as well keeps
    // the meaning the same however the parts are grouped.
    for (const auto& word : words(topic_text, language))
        out += (out.empty() ? "" : " OR ") + word.expression;
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace quorvane_ask::topic
