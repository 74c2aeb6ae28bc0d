/*
 * Turns typed text into an FTS5 MATCH expression. build() folds the text, cuts it into words of
 * grapheme clusters, drops the weak ones and joins the rest with OR or AND, each as a quoted
 * phrase or prefix. In all-words mode an Expansion supplies the indexed bigrams that end in a
 * given CJK character; match_expression passes one that finds none, match_expression_in one that
 * reads the connection's vocabulary. An unset result means that no word was left to search.
 */
#include "quorvane_storage/query.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include <quorvane_support/utf8.hpp>

#include "graphemes.hpp"
#include "quorvane_storage/tokenizer.hpp"
#include "vocabulary.hpp"

namespace quorvane_storage::query {

using quorvane_support::fail;
using quorvane_support::utf8::decode;

// Compared with words already folded and cut, so an entry must be lower case, in form C and free
// of punctuation: "aujourd'hui" arrives as "aujourd" and "hui".
const std::array<std::string_view, 180> CONTENT_STOPWORDS = {
    // English
    "a", "an", "the", "i", "me", "my", "we", "our", "you", "your", "it", "its", "is", "are", "was", "were", "be",
    "been", "am", "do", "does", "did", "have", "has", "had", "what", "when", "where", "which", "who", "whats",
    "how", "why", "of", "in", "on", "at", "to", "for", "from", "with", "about", "and", "or", "so", "this", "that",
    "these", "those", "there", "any", "some", "s", "t", "anything", "something",
    // English day words
    "today", "tonight", "tonite", "tomorrow", "tmr", "tmrw", "yesterday", "tdy",
    // Day words of other languages
    "hoy", "ayer", "hoje", "ontem", "amanhã", "amanha", "demain", "aujourd", "hui", "heute", "gestern",
    "сегодня", "завтра", "вчера",
    // Spanish
    "de", "del", "la", "las", "los", "el", "un", "una", "unos", "unas", "que", "qué", "es", "son", "está",
    "están", "para", "por", "con", "cuándo", "cuando", "dónde", "cómo", "cuál", "mi", "mis", "en", "y",
    // Portuguese
    "os", "as", "um", "uma", "em", "na", "meu", "minha", "quando", "onde", "qual", "como",
    // French
    "le", "les", "des", "du", "au", "aux", "est", "sont", "dans", "pour", "avec", "sur", "une", "ce", "cette",
    "qui", "quoi", "quand", "où", "ou", "et", "mon", "ma", "mes",
    // German
    "der", "dem", "ist", "sind", "im", "ein", "eine", "einen", "und", "oder", "bei", "nach", "vor", "für", "wann",
    "wo", "wie", "ich", "mein", "meine", "zum", "zur",
    // Russian
    "на", "не", "что", "как", "мне", "мои", "мой", "моя", "это", "когда", "где", "какой", "какие", "по", "из",
    "за",
};

const std::unordered_set<std::string_view>& stopwords() {
    static const std::unordered_set<std::string_view> set(CONTENT_STOPWORDS.begin(), CONTENT_STOPWORDS.end());
    return set;
}

std::string Word::text() const {
    std::string out;
    for (const auto& c : clusters) out += c;
    return out;
}

bool contains_cjk(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto d = decode(text, at);
        if (tokenizer::is_cjk(d.scalar)) return true;
        at += d.length;
    }
    return false;
}

// Doubles each quote, as an FTS5 string needs: a"b becomes a""b. The outer quotes are left to the
// caller.
std::string fts5_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        out.push_back(c);
        if (c == '"') out.push_back('"');
    }
    return out;
}

namespace {

// The numeric type takes in more than decimal digits, so a sign such as ½ also belongs to a word.
bool is_alphanumeric(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Form C, then the full lower-case mapping of the whole text.
std::string fold(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // If normalizing fails, the text is still lower-cased as it came, and no error is reported.
    if (U_SUCCESS(status)) {
        icu::UnicodeString composed = nfc->normalize(s, status);
        if (U_SUCCESS(status)) s = composed;
    }
    // The root locale keeps the result independent of the device's language; under Turkish rules
    // "I" would not become "i".
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string fts5_quoted(std::string_view x) { return "\"" + fts5_string(x) + "\""; }
// The star stands outside the quotes; inside them it would be part of the searched text.
std::string prefix(std::string_view x) { return fts5_quoted(x) + "*"; }

std::string joined(const std::vector<std::string>& clusters, std::size_t from, std::size_t count) {
    std::string out;
    for (std::size_t i = from; i < from + count && i < clusters.size(); ++i) out += clusters[i];
    return out;
}

// Exact phrase for CJK; otherwise a prefix, with a shortened stem for long
// words (Cyrillic words are stemmed sooner: their endings carry the case).
std::string plain_rule(const Word& w) {
    const std::string text = w.text();
    if (contains_cjk(text)) return fts5_quoted(text);
    // The first character decides for the whole word. Words from chunks_of hold at least one
    // cluster, so there is one to decode.
    const char32_t first = decode(text, 0).scalar;
    const bool cyrillic = first >= 0x0400 && first <= 0x04FF;
    const std::size_t threshold = cyrillic ? 4 : 6;
    const std::size_t stem = cyrillic ? 3 : 4;
    const std::size_t n = w.clusters.size();
    // The stem drops two clusters but keeps at least `stem`: "meetings" (8) gives ("meetings"* OR
    // "meetin"*), and "книга" (5) gives ("книга"* OR "кни"*). n is at least 4 here, so n - 2
    // cannot wrap.
    if (n >= threshold) {
        return "(" + prefix(text) + " OR " + prefix(joined(w.clusters, 0, std::max(stem, n - 2))) + ")";
    }
    return prefix(text);
}

StorageResult<std::string> all_words_expression(const Word& w, const Expansion& expand) {
    const std::string text = w.text();
    const std::size_t n = w.clusters.size();
    if (n == 1) {
        std::string base = prefix(text);
        if (!contains_cjk(text)) return base;
        // The prefix finds the character alone or at the start of a bigram, but not as its second
        // half. The expansion adds those: for "会" with the term "开会" the result is ("会"* OR "开会").
        auto terms = QV_TRY(expand(text));
        if (terms.empty()) return base;
        std::string out = "(" + base;
        for (const auto& e : terms) out += " OR " + fts5_quoted(e);
        return out + ")";
    }
    // From here n is at least 2, so the neighbours read below exist. Both flags look for a single
    // CJK character at an edge, next to a cluster that is not CJK.
    const bool lead = contains_cjk(w.clusters[0]) && !contains_cjk(w.clusters[1]);
    const bool trail = contains_cjk(w.clusters[n - 1]) && !contains_cjk(w.clusters[n - 2]);
    if (lead) {
        // A lone CJK character at the end may begin a longer bigram in the index, hence the star.
        const std::string suffix = trail ? "*" : "";
        auto terms = QV_TRY(expand(w.clusters[0]));
        if (terms.empty()) return fts5_quoted(text) + suffix;
        const std::string rest = joined(w.clusters, 1, n - 1);
        std::string out = "(" + fts5_quoted(text) + suffix;
        // The leading character may be indexed as the second half of a bigram, so the phrase is
        // repeated with each such bigram in its place: "会ab" with the term "开会" gives ("会ab" OR
        // "开会ab").
        for (const auto& e : terms) out += " OR " + fts5_quoted(e + rest) + suffix;
        return out + ")";
    }
    if (trail) return prefix(text);
    return plain_rule(w);
}

std::string any_word_expression(const Word& w) {
    // A lone CJK character is held at the start of bigrams as well as alone,
    // so it is searched as a prefix, as in all-words mode.
    if (w.clusters.size() == 1 && contains_cjk(w.clusters[0])) return prefix(w.clusters[0]);
    return plain_rule(w);
}

}  // namespace

std::vector<Word> chunks_of(std::string_view text) {
    std::vector<Word> words;
    std::vector<std::size_t> bounds;
    detail::grapheme_bounds(text, bounds);
    Word current;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const std::string_view cluster = text.substr(bounds[i], bounds[i + 1] - bounds[i]);
        // A cluster is judged by its first scalar, so a letter keeps its combining marks. Any
        // other cluster ends the word and is dropped: "don't" gives "don" and "t".
        if (is_alphanumeric(decode(cluster, 0).scalar)) {
            current.clusters.emplace_back(cluster);
        } else if (!current.clusters.empty()) {
            words.push_back(std::move(current));
            current = Word{};
        }
    }
    // The last word has no separator after it to push it.
    if (!current.clusters.empty()) words.push_back(std::move(current));
    return words;
}

StorageResult<std::optional<std::string>> build(std::string_view text, bool any, const Expansion& expand) {
    std::vector<Word> words = chunks_of(fold(text));
    std::vector<Word> kept;
    if (any) {
        for (auto& w : words) {
            const std::string t = w.text();
            // Under OR a common word would match nearly everything, so stopwords and single
            // letters go, even if nothing remains. CJK words stay at any length.
            if (contains_cjk(t) || (w.clusters.size() >= 2 && !stopwords().contains(t))) kept.push_back(std::move(w));
        }
    } else if (words.size() >= 2) {
        for (const auto& w : words) {
            // Copied rather than moved, since `words` must be whole for the fallback: "plan b"
            // searches "plan" alone, but "a b" has nothing longer and keeps both.
            if (w.clusters.size() >= 2 || contains_cjk(w.text())) kept.push_back(w);
        }
        if (kept.empty()) kept = std::move(words);
    } else {
        kept = std::move(words);
    }
    if (kept.empty()) return std::optional<std::string>{};

    std::string out;
    for (const auto& w : kept) {
        // AND binds tighter than OR in FTS5, which is why a word with alternatives comes wrapped
        // in parentheses.
        if (!out.empty()) out += any ? " OR " : " AND ";
        if (any) {
            out += any_word_expression(w);
        } else {
            out += QV_TRY(all_words_expression(w, expand));
        }
    }
    return std::optional<std::string>{std::move(out)};
}

std::optional<std::string> match_expression(std::string_view text, bool any) {
    const Expansion none = [](std::string_view) -> StorageResult<std::vector<std::string>> {
        return std::vector<std::string>{};
    };
    auto out = build(text, any, none);
    // In build() an error can come only from the expansion, and this one returns none, so no
    // failure is hidden here.
    return out ? *out : std::nullopt;
}

namespace {

// True when `term` is exactly two clusters and the second is `last`.
bool is_bigram_ending_in(std::string_view term, std::string_view last, std::vector<std::size_t>& bounds) {
    // The byte comparison comes first, so that clusters are worked out just for terms that can
    // pass.
    if (term.size() <= last.size() || !term.ends_with(last)) return false;
    detail::grapheme_bounds(term, bounds);
    // Two clusters have three bounds: start, middle and end.
    return bounds.size() == 3 && term.substr(bounds[1]) == last;
}

}  // namespace

StorageResult<std::vector<std::string>> bigrams_ending_in(Connection& conn, std::string_view term) {
    QV_TRY(conn.execute(vocabulary::kCreateVocabulary));
    // LIKE only narrows the list: it ignores ASCII case, treats % and _ in the term as wildcards
    // and admits terms of any length. is_bigram_ending_in makes the exact choice.
    auto stmt = QV_TRY(Statement::prepare(conn,
                                          "SELECT \"term\" FROM temp.\"quorvane_entry_ft_terms\"\n"
                                          "           WHERE \"term\" LIKE '%' || ?1 ORDER BY \"term\""));
    QV_TRY_VOID(stmt.bind(1, term));
    std::vector<std::string> out;
    std::vector<std::size_t> bounds;
    for (;;) {
        if (!QV_TRY(stmt.step())) break;
        auto text = QV_TRY(stmt.row().text(0));
        if (is_bigram_ending_in(text, term, bounds)) out.push_back(std::move(text));
    }
    return out;
}

StorageResult<std::optional<std::string>> match_expression_in(Connection& conn, std::string_view text, bool any) {
    const Expansion vocabulary = [&conn](std::string_view x) -> StorageResult<std::vector<std::string>> {
        // The character is first put into the form the index holds. If that gives no term or
        // several, there is no single ending to look for, and the word is searched without
        // expansion.
        auto terms = QV_TRY(tokenizer::index_terms(conn, x));
        if (terms.size() != 1) return std::vector<std::string>{};
        return vocabulary::bigrams_ending_in(conn, terms[0]);
    };
    return build(text, any, vocabulary);
}

}  // namespace quorvane_storage::query
