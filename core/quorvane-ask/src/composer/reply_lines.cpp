// The protocol-line readers that the reply parser and the streaming view
// share.
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <charconv>

#include "composer/reply_text.hpp"
#include "composer/utf8.hpp"
#include "localization/text.hpp"
#include "quorvane_ask/composer/note_lines.hpp"
#include "quorvane_ask/composer/parse.hpp"

namespace quorvane_ask::composer::parse {

using namespace reply_text;

namespace {

// No value means that the character does not open a quotation, which is how is_continuation_line
// uses it. The mark “ has two roles: it opens a quote closed by ”, and it closes one opened by „.
std::optional<char32_t> closing_quote(char32_t open) {
    switch (open) {
        case U'"':
            return U'"';
        case U'\'':
            return U'\'';
        case U'«':
            return U'»';
        case U'“':
            return U'”';
        case U'„':
            return U'“';
        case U'「':
            return U'」';
        default:
            return std::nullopt;
    }
}

struct Quoted {
    std::string_view quote;
    std::string_view after;
};

// Reads a quotation that must start at the first character. The first matching close ends it, with
// no counting of nested marks, and a quote that is never closed gives no value. Both views point
// into text, so they last only as long as it does.
std::optional<Quoted> quoted_span(std::string_view text) {
    std::size_t at = 0;
    if (text.empty()) return std::nullopt;
    const auto close = closing_quote(utf8::next(text, at));
    if (!close) return std::nullopt;
    // Offsets are in bytes, and utf8::next has already moved past the opening mark, which can take
    // several bytes.
    const std::size_t inner = at;
    while (at < text.size()) {
        const std::size_t before = at;
        if (utf8::next(text, at) == *close) {
            return Quoted{text.substr(inner, before - inner), text.substr(at)};
        }
    }
    return std::nullopt;
}

std::string_view skip_while(std::string_view text, bool (*keep)(char32_t)) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = at;
        if (!keep(utf8::next(text, next))) break;
        at = next;
    }
    return text.substr(at);
}

bool is_horizontal(char32_t c) {
    return prompt::is_space(c);
}

bool is_fact_lead(char32_t c) {
    return c == U'\t' || c == U' ' || c == U'*' || c == U'-' || c == U':' || c == U'_' ||
           c == U'`' || c == U'–' || c == U'—' || prompt::is_space(c);
}

// Accepts one optional sign and then ASCII digits alone: "+7" gives 7, while "", "+" and "1a" give
// no value. A number too large for 64 bits is refused through the from_chars error.
std::optional<std::int64_t> signed_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // from_chars takes a minus but not a plus, so just the minus is put back. Parsing it together
    // with the digits lets the lowest 64-bit value fit, which negating afterwards would not.
    std::string digits = negative ? "-" + std::string(text) : std::string(text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Needs all three parts: [2] "pay rent" — due Friday gives number 2, quote "pay rent" and fact
// "due Friday". An empty quote or a missing fact gives no value. The number is not compared with
// the notes here, so zero and negatives pass.
std::optional<RawEvidence> parse_bracketed(std::string_view text) {
    if (text.empty() || text.front() != '[') return std::nullopt;
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const auto number = signed_number(trim_horizontal(text.substr(1, close - 1)));
    if (!number) return std::nullopt;
    const auto quoted = quoted_span(trim_horizontal(text.substr(close + 1)));
    if (!quoted || quoted->quote.empty()) return std::nullopt;
    const std::string_view fact = trim_horizontal(skip_while(quoted->after, is_fact_lead));
    if (fact.empty()) return std::nullopt;
    return RawEvidence{std::string(quoted->quote), std::string(fact), *number};
}

}  // namespace

// The keyword is matched without regard to ASCII case, and the payload still includes the colon,
// which block_line checks for itself.
std::optional<std::string_view> payload_of(std::string_view line, std::string_view keyword) {
    const std::string_view rest = skip_decoration(line);
    if (!starts_with_ascii_folded(rest, keyword)) return std::nullopt;
    return rest.substr(keyword.size());
}

// Evidence carries a parsed quote, Skip marks a protocol line with nothing usable in it, and Stop
// marks a line that is not part of the evidence block. continuation lets a line count without its
// keyword, for replies that label just the first of several quotes.
BlockVerdict block_line(std::string_view line, bool continuation) {
    using Kind = BlockVerdict::Kind;
    if (const auto payload = payload_of(line, "evidence"); payload && !payload->empty()) {
        const std::string_view after = skip_decoration(*payload);
        if (!after.empty() && after.front() == ':') {
            if (auto raw = parse_bracketed(trim_horizontal(after.substr(1)))) {
                return {Kind::Evidence, std::move(raw)};
            }
        }
    }
    const std::string_view bare = skip_decoration(line);
    // Here the label must be in capitals. A malformed "EVIDENCE: see above" is skipped, while
    // "Evidence: see above" may be ordinary prose and gives Stop.
    if (bare.starts_with("EVIDENCE")) {
        const std::string_view after = skip_decoration(bare.substr(8));
        if (!after.empty() && after.front() == ':') return {Kind::Skip, std::nullopt};
    }
    // A line such as [2] "call mum" has no fact, so it is skipped. A line such as [1] "Rise" is a
    // test reads as a sentence of the answer and falls through to Stop.
    if (continuation && is_continuation_line(line) && !is_bracketed_prose(line)) {
        if (auto raw = parse_bracketed(line)) return {Kind::Evidence, std::move(raw)};
        return {Kind::Skip, std::nullopt};
    }
    return {Kind::Stop, std::nullopt};
}

bool is_continuation_line(std::string_view line) {
    if (line.empty() || line.front() != '[') return false;
    const std::size_t close = line.find(']');
    // A close below 2 means "[]", with no digits between the brackets.
    if (close == std::string_view::npos || close < 2) return false;
    for (char c : line.substr(1, close - 1)) {
        if (c < '0' || c > '9') return false;
    }
    const std::string_view after = skip_while(line.substr(close + 1), is_horizontal);
    if (after.empty()) return false;
    std::size_t at = 0;
    return closing_quote(utf8::next(after, at)).has_value();
}

bool is_bracketed_prose(std::string_view line) {
    if (line.empty() || line.front() != '[') return false;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return false;
    const auto quoted = quoted_span(skip_while(line.substr(close + 1), is_horizontal));
    if (!quoted) return false;
    std::string_view after = quoted->after;
    // Removing spaces can expose decoration and the other way round, so both are repeated until
    // nothing changes. Each pass that changes something shortens the view, so the loop ends.
    for (;;) {
        const std::string_view before = after;
        after = skip_decoration(skip_while(after, is_horizontal));
        if (after == before) break;
    }
    if (after.empty()) return false;
    std::size_t at = 0;
    const char32_t c = utf8::next(after, at);
    // A dash or colon after the quote introduces a fact, as in an evidence line; other text there
    // makes the line prose.
    return c != U'-' && c != U':' && c != U'–' && c != U'—';
}

namespace {

bool is_clarify_none_trim(char32_t c) {
    return c == U'\t' || c == U' ' || c == U'*' || c == U'.' || c == U':' || c == U'_' ||
           c == U'`' || prompt::is_space(c);
}

// Splits at the bars: the first piece is the question and must not be empty, and later pieces are
// choices. Empty pieces are passed over, and those after the fourth choice are dropped.
std::optional<Clarification> clarification_of(std::string_view payload) {
    std::size_t at = 0;
    while (at < payload.size() && (payload[at] == ':' || payload[at] == ' ')) ++at;
    payload.remove_prefix(at);
    Clarification found;
    bool first = true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = payload.find('|', start);
        const std::string_view piece = trim_horizontal(payload.substr(
            start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (first) {
            if (piece.empty()) return std::nullopt;
            found.question = std::string(piece);
            first = false;
        } else if (!piece.empty() && found.choices.size() < 4) {
            found.choices.emplace_back(piece);
        }
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    // A single choice is no choice, so "Which? | app" keeps the question "Which?" with no options.
    if (found.choices.size() < 2) found.choices.clear();
    return found;
}

}  // namespace

// Looks in two places: the first non-blank line, in any letter case, and failing that the last
// line that is neither blank nor a CITATIONS or FOLLOW-UPS trailer.
std::optional<Clarification> parse_clarify(std::string_view text) {
    const std::vector<std::string_view> all = lines(text);
    std::size_t first = 0;
    while (first < all.size() && blank(all[first])) ++first;
    if (first == all.size()) return std::nullopt;
    if (const auto payload = payload_of(trim_horizontal(all[first]), "clarify")) {
        return clarification_of(*payload);
    }
    // Walks backwards and stops before first, which was tested above. The first line that is not
    // passed over decides the result, so a CLARIFY line in mid-reply does not count.
    for (std::size_t i = all.size(); i-- > first + 1;) {
        const std::string_view line = trim_horizontal(all[i]);
        if (blank(line) || is_sentinelish(line)) continue;
        const std::string_view bare = skip_decoration(line);
        if (!bare.starts_with("CLARIFY")) return std::nullopt;
        const std::string_view payload = bare.substr(7);
        const std::string_view after = skip_decoration(payload);
        if (after.empty() || after.front() != ':') return std::nullopt;
        // "CLARIFY: None." means that there is nothing to ask; the trim removes the colon, spaces,
        // emphasis marks and full stop around the word.
        if (equals_ascii_folded(utf8::trim(payload, is_clarify_none_trim), "none")) {
            return std::nullopt;
        }
        return clarification_of(payload);
    }
    return std::nullopt;
}

// Ten bytes are enough to compare, as "FOLLOW-UPS" is ten long and "CITATIONS" nine. No colon is
// required.
bool is_sentinelish(std::string_view line) {
    // Only the opening letters decide, so a long line is not copied.
    const std::string upper = upper_ascii(skip_decoration(trim_horizontal(line)).substr(0, 10));
    if (upper.empty()) return false;
    return upper.starts_with("CITATIONS") || upper.starts_with("FOLLOW-UPS") ||
           begins("CITATIONS:", upper) || begins("FOLLOW-UPS:", upper);
}

// Reduces a text to its lower-case letters and numbers so that near-identical ones compare equal:
// "What's open?" and "whats open" both give "whatsopen". Text with neither letters nor numbers
// gives an empty key.
std::string chip_key(std::string_view text) {
    const std::string lowered = localization::text::lower(text);
    std::string key;
    std::size_t at = 0;
    while (at < lowered.size()) {
        const char32_t c = utf8::next(lowered, at);
        if (u_isUAlphabetic(static_cast<UChar32>(c)) || is_numeric(c)) utf8::append(key, c);
    }
    return key;
}

namespace {

// Entries must be lower case with a straight apostrophe, because is_action_offer converts the text
// that way first. The trailing space makes a whole word: "add " matches "add milk" but not
// "address". The size must equal the number of entries, since unfilled places would be empty
// strings, which every text starts with.
constexpr std::array<std::string_view, 55> kOfferOpenings = {
    "should i ",   "should we ",     "shall i ", "shall we ",  "want to ",      "want me to ",
    "do you want", "would you like", "need to ", "ready to ",  "let's ",        "lets ",
    "quieres que", "queres que",     "quer que", "debo ",      "devo ",         "añade ",
    "agrega ",     "adiciona ",      "apunta ",  "veux-tu",    "voulez-vous",   "dois-je",
    "ajoute ",     "crée ",          "soll ich", "sollen wir", "möchtest du",   "füge ",
    "erstelle ",   "добавь",         "создай",   "отметь",     "хочешь, чтобы", "хочешь чтобы",
    "要不要",      "需要我",         "要我",     "add ",       "create ",       "set ",
    "track ",      "update ",        "mark ",    "log ",       "save ",         "remind ",
    "schedule ",   "delete ",        "remove ",  "edit ",      "change ",       "rename ",
    "move "};

// Japanese and Korean put the offering verb last, so these are matched at the end. The size rule
// of kOfferOpenings holds here too.
constexpr std::array<std::string_view, 4> kOfferEndings = {"ましょうか", "드릴까요", "추가할까요",
                                                           "설정할까요"};

bool is_offer_edge(char32_t c) {
    return c == U'\t' || c == U' ' || c == U'¿' || c == U'¡';
}

bool is_offer_tail(char32_t c) {
    return c == U' ' || c == U'!' || c == U'.' || c == U'?' || c == U'！' || c == U'．' ||
           c == U'？' || c == U'。';
}

}  // namespace

// For example, "¿Quieres que lo anote?" loses its opening mark, becomes lower case and matches
// "quieres que".
bool is_action_offer(std::string_view text) {
    std::string lowered;
    // The root locale keeps the result independent of the device language; Turkish rules would
    // turn "I" into a dotless letter and "SHOULD I " would not match. U+2019 is the curly
    // apostrophe, as in "Let’s".
    icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x2019)), icu::UnicodeString(u"'"))
        .toUTF8String(lowered);
    const std::string_view core = utf8::trim(lowered, is_offer_edge);
    for (std::string_view opening : kOfferOpenings) {
        if (core.starts_with(opening)) return true;
    }
    // Final punctuation, full-width forms included, has to go before the endings can match.
    const std::string_view tail = utf8::trim(core, is_offer_tail);
    for (std::string_view ending : kOfferEndings) {
        if (tail.ends_with(ending)) return true;
    }
    return false;
}

// Decodes and re-encodes each code point, so the output consists solely of what utf8::append
// writes. The reserved size is a starting guess, as the length may change.
std::string well_formed(std::string_view reply) {
    std::string out;
    out.reserve(reply.size());
    std::size_t at = 0;
    while (at < reply.size()) utf8::append(out, utf8::next(reply, at));
    return out;
}

}  // namespace quorvane_ask::composer::parse
