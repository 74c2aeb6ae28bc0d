/*
 * Checks an answer against the notes it came from. attach copies up to three evidence lines onto
 * the answer and marks a line verified when its quote occurs in the note it numbers, with
 * annotations removed from both sides. It then gathers a lower-case corpus from the verified
 * quotes and the answer's sources, plus the numbers in the sources' dates, and mark_claims walks
 * the answer word by word to flag numbers and names that the corpus lacks. The answer's text and
 * sources must be set before attach runs.
 */
#include "composer/evidence.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "composer/reply_text.hpp"
#include "composer/utf8.hpp"
#include "localization/text.hpp"
#include "planner/graphemes.hpp"
#include "quorvane_ask/composer/note_lines.hpp"

namespace quorvane_ask::composer::evidence {

using reply_text::is_white;

namespace {

std::string without_annotations(std::string_view text) {
    std::string out;
    std::size_t from = 0;
    for (auto match = prompt::annotation_shape().find(text); match;
         match = prompt::annotation_shape().find(text, from)) {
        const auto [start, end] = *match->spans[0];
        out.append(text.substr(from, start - from));
        from = end;
        // A zero-length match leaves the offset where it was, so searching again would find the
        // same match forever.
        if (end == start) break;
    }
    out.append(text.substr(from));
    return out;
}

std::string lowered(std::string_view text) {
    return localization::text::lower(text);
}

// Words that may be capitalised in mid-sentence without being taken for a name. Entries must be
// lower case, because the lookup uses the lowered token.
constexpr std::array<std::string_view, 49> kExempt = {
    "monday",    "tuesday", "wednesday", "thursday",  "friday",  "saturday", "sunday",
    "mon",       "tue",     "tues",      "wed",       "thu",     "thurs",    "fri",
    "sat",       "sun",     "january",   "february",  "march",   "april",    "may",
    "june",      "july",    "august",    "september", "october", "november", "december",
    "jan",       "feb",     "mar",       "apr",       "jun",     "jul",      "aug",
    "sep",       "sept",    "oct",       "nov",       "dec",     "today",    "tomorrow",
    "yesterday", "i",       "i'm",       "i've",      "ok",      "okay",     "no"};

// Punctuation trimmed from both ends of a word before it is checked. The ASCII ranges leave out
// '#', '$', '+' and '@', so "$20," is trimmed to "$20" and the sign stays part of the claim.
bool is_edge_punctuation(char32_t c) {
    if (c < 0x80) {
        return c == U'!' || c == U'"' || (c >= U'%' && c <= U'*') || (c >= U',' && c <= U'/') ||
               (c >= U':' && c <= U'?') || (c >= U'[' && c <= U'`') || (c >= U'{' && c <= U'~');
    }
    switch (c) {
        case U'‘':
        case U'’':
        case U'“':
        case U'”':
        case U'、':
        case U'。':
        case U'「':
        case U'」':
        case U'！':
        case U'，':
        case U'：':
        case U'；':
        case U'？':
            return true;
        default:
            return false;
    }
}

// Characters after which a capital says nothing about a name. The colon and the em dash count as
// well as the sentence-ending marks.
bool is_terminator(char32_t c) {
    return c == U'.' || c == U'!' || c == U'?' || c == U':' || c == U'。' || c == U'！' ||
           c == U'？' || c == U'：' || c == U'—';
}

// Adds the day, month and year as numbers, with day and month both plain and zero-padded. For 5
// March 2024 that gives 5, 05, 3, 03, 2024 and 24.
void add_date_tokens(std::vector<std::string>& tokens, quorvane_storage::domain::Timestamp at) {
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(at)};
    const auto two = [](unsigned v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    const auto d = static_cast<unsigned>(day.day());
    const auto m = static_cast<unsigned>(day.month());
    const int y = static_cast<int>(day.year());
    tokens.push_back(std::to_string(d));
    tokens.push_back(two(d));
    tokens.push_back(std::to_string(m));
    tokens.push_back(two(m));
    tokens.push_back(std::to_string(y));
    tokens.push_back(std::to_string(y));
    // The double modulo keeps the value between 0 and 99 even for a negative year, so the cast to
    // unsigned can't wrap.
    tokens.push_back(two(static_cast<unsigned>(((y % 100) + 100) % 100)));
}

// One grapheme cluster as a view into the answer's text. mark_claims recovers byte offsets from
// the view's pointer, so that text must not change while clusters are in use.
struct Cluster {
    std::string_view text;
    char32_t first = 0;
    bool blank = true;
};

std::vector<Cluster> clusters_of(std::string_view text) {
    const std::vector<std::size_t> bounds = planner::graphemes::bounds(text);
    std::vector<Cluster> out;
    out.reserve(bounds.size());
    // The bounds are cluster edges, so n clusters come from n + 1 bounds. Writing the test as i +
    // 1 < size also covers an empty list without underflow.
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        Cluster c{text.substr(bounds[i], bounds[i + 1] - bounds[i])};
        std::size_t at = 0;
        c.first = utf8::next(c.text, at);
        at = 0;
        while (c.blank && at < c.text.size()) c.blank = is_white(utf8::next(c.text, at));
        out.push_back(c);
    }
    return out;
}

// True only when the cluster is a single code point, so punctuation that carries a combining mark
// stays in the word.
bool lone_edge(const Cluster& c) {
    std::size_t at = 0;
    utf8::next(c.text, at);
    return at == c.text.size() && is_edge_punctuation(c.first);
}

// Needs a capital at the front and at least two alphabetic code points, so "Anna" passes while a
// lone "X" does not.
bool is_name_like(std::string_view token) {
    std::size_t at = 0;
    const char32_t first = utf8::next(token, at);
    const bool upper = (first >= U'A' && first <= U'Z') ||
                       (first >= 0xC0 && u_isUUppercase(static_cast<UChar32>(first)));
    if (!upper) return false;
    std::size_t letters = 0;
    at = 0;
    while (at < token.size()) {
        if (u_isUAlphabetic(static_cast<UChar32>(utf8::next(token, at)))) ++letters;
    }
    return letters >= 2;
}

// Takes each run of non-blank clusters as a word, trims its edges and tests what is left. A word
// with an ASCII digit is a candidate anywhere; other words only when they don't open a sentence,
// aren't exempt and look like a name. In "Call Anna at 5." the word Call is skipped, while Anna
// and 5 are checked.
void mark_claims(AskAnswer& answer, std::string_view corpus,
                 const std::vector<std::string>& date_tokens) {
    const std::vector<Cluster> clusters = clusters_of(answer.text);
    bool sentence_start = true;
    std::size_t i = 0;
    while (i < clusters.size()) {
        if (clusters[i].blank) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < clusters.size() && !clusters[end].blank) ++end;
        const std::size_t word_start = i;
        const std::size_t word_end = end;
        i = end;
        std::size_t start = word_start;
        std::size_t stop = word_end;
        while (start < stop && lone_edge(clusters[start])) ++start;
        while (stop > start && lone_edge(clusters[stop - 1])) --stop;
        // Saved first, because sentence_start is overwritten just below with the state for the
        // next word.
        const bool starts = sentence_start;
        const std::string_view last = clusters[word_end - 1].text;
        std::size_t last_at = utf8::previous(last, last.size());
        const char32_t last_char = utf8::next(last, last_at);
        // Judged on the untrimmed word, since trimming would already have removed the full stop. A
        // lone "-" also counts, so the first word of a dashed list line isn't taken for a name.
        sentence_start = is_terminator(last_char) ||
                         (word_end - word_start == 1 && clusters[word_start].text == "-");
        if (start == stop) continue;
        // The clusters point into answer.text, so pointer differences give the token's byte range.
        // The check above guarantees at least one cluster is left.
        const std::size_t from =
            static_cast<std::size_t>(clusters[start].text.data() - answer.text.data());
        const std::size_t to = static_cast<std::size_t>(
            clusters[stop - 1].text.data() + clusters[stop - 1].text.size() - answer.text.data());
        const std::string_view token = std::string_view(answer.text).substr(from, to - from);
        const bool digits =
            std::any_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
        const std::string low = lowered(token);
        bool candidate = digits;
        if (!digits && !starts && std::find(kExempt.begin(), kExempt.end(), low) == kExempt.end()) {
            candidate = is_name_like(token);
        }
        if (!candidate) continue;
        const bool all_digits =
            std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
        // Any occurrence of the lowered token in the corpus is enough. Date numbers help only
        // all-digit words and must match whole, so "05" can be backed by a date while "5pm" has to
        // appear in the notes' words.
        const bool supported = corpus.find(low) != std::string_view::npos ||
                               (all_digits && std::find(date_tokens.begin(), date_tokens.end(),
                                                        token) != date_tokens.end());
        if (supported) continue;
        // Each unsupported occurrence gets its own span, in cluster positions with the end
        // exclusive, while a repeated term is listed once per exact spelling.
        answer.unverified_spans.push_back(ClaimSpan{start, stop});
        if (std::find(answer.unverified_terms.begin(), answer.unverified_terms.end(), token) ==
            answer.unverified_terms.end()) {
            answer.unverified_terms.emplace_back(token);
        }
    }
}

}  // namespace

std::string grounding_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    bool in_space = false;
    while (at < text.size()) {
        char32_t c = utf8::next(text, at);
        if (is_white(c)) {
            in_space = true;
            continue;
        }
        // The space is held back until another character follows, which trims both ends in the
        // same pass: "  a  b " becomes "a b".
        if (in_space && !out.empty()) out += ' ';
        in_space = false;
        if (c == U'‘' || c == U'’' || c == U'‛' || c == U'′') c = U'\'';
        if (c == U'“' || c == U'”' || c == U'„' || c == U'″') c = U'"';
        utf8::append(out, c);
    }
    return out;
}

std::string quoted_words(std::string_view text) {
    // Normalising comes first, so the annotation pattern is matched against straight quotes and
    // single spaces.
    return without_annotations(grounding_text(text));
}

// item.number is a 1-based position, so notes must be the list in the order in which the reply's
// numbers refer to it.
void attach(AskAnswer& answer, std::span<const parse::RawEvidence> raw,
            std::span<const Entry> notes) {
    for (const parse::RawEvidence& item : raw) {
        if (answer.evidence.size() == 3) break;
        // A number that names no note is dropped without using up one of the three places.
        if (item.number < 1 || static_cast<std::uint64_t>(item.number) > notes.size()) continue;
        const Entry& note = notes[static_cast<std::size_t>(item.number - 1)];
        const std::string q = quoted_words(item.quote);
        // The empty check matters because searching for an empty string succeeds in any note and
        // would verify a blank quote.
        const bool verified = !q.empty() && quoted_words(note.text).find(q) != std::string::npos;
        answer.evidence.push_back(EvidenceLine{static_cast<std::uint32_t>(item.number),
                                               without_annotations(item.quote), item.fact,
                                               verified});
    }
    if (answer.evidence.empty()) return;
    std::string corpus;
    for (const EvidenceLine& line : answer.evidence) {
        // Unverified quotes are kept out, or a made-up quote could support a made-up claim. The
        // trailing space keeps neighbouring texts from running together, as "12" and "3" would
        // into "123".
        if (line.verified) corpus += lowered(quoted_words(line.quote)) + ' ';
    }
    std::vector<std::string> date_tokens;
    for (const Entry& source : answer.sources) {
        corpus += lowered(grounding_text(source.text)) + ' ';
        add_date_tokens(date_tokens, source.createdAt);
        if (source.dueDate) add_date_tokens(date_tokens, *source.dueDate);
        if (source.completedAt) add_date_tokens(date_tokens, *source.completedAt);
    }
    mark_claims(answer, corpus, date_tokens);
}

}  // namespace quorvane_ask::composer::evidence
