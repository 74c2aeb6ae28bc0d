/*
 * Finds the number literals of a prepared text and counts them. One regex finds the digits, then
 * each plain number is stretched over the words read with it: an abbreviation that passes its
 * currency test, or else scale words followed by a half phrase or a smaller joined part. Where a
 * literal ends matters to the count, because a later plain number that starts before that end is
 * dropped. Positions are byte offsets, and the helpers expect them to be no greater than the
 * text's length, since substr throws beyond it.
 */
#include "readall/numbers.hpp"

#include <array>
#include <limits>

#include "readall/fixed_pattern.hpp"
#include "readall/number_patterns.hpp"
#include "readall/scan.hpp"
#include "readall/verify.hpp"

namespace quorvane_ask::readall::numbers {

namespace {

constexpr Wide thousand = 1'000;
constexpr Wide million = 1'000'000;
constexpr Wide billion = 1'000'000'000;
constexpr Wide trillion = 1'000'000'000'000;

struct ScaleRow {
    std::string_view word;
    Wide multiplier;
    int word_class;
    // When set, the word counts only as written in the table: "2 lucas" is scaled, "2 Lucas" is
    // not.
    bool lower_only;
};

// Words are compared whole and after lowering, so entries must be lower case, and spellings
// without accents need rows of their own. Near twins differ in value: "billion" is 10^9, while
// "billionen" and "billon" are 10^12. The array size must follow the rows: one row too many does
// not compile, one too few leaves a blank row.
constexpr std::array<ScaleRow, 52> scale_rows = {{
    {"mil", thousand, 0, false},       {"thousand", thousand, 0, false},
    {"mille", thousand, 0, false},     {"tausend", thousand, 0, false},
    {"тысяча", thousand, 0, false},    {"тысячи", thousand, 0, false},
    {"тысяч", thousand, 0, false},     {"luca", thousand, 0, true},
    {"lucas", thousand, 0, true},      {"tsd", thousand, 2, false},
    {"тыс", thousand, 2, false},       {"millionen", million, 0, false},
    {"миллион", million, 0, false},    {"миллиона", million, 0, false},
    {"миллионов", million, 0, false},  {"palo", million, 0, true},
    {"palos", million, 0, true},       {"millón", million, 1, false},
    {"millon", million, 1, false},     {"millones", million, 1, false},
    {"milhão", million, 1, false},     {"milhao", million, 1, false},
    {"milhões", million, 1, false},    {"milhoes", million, 1, false},
    {"million", million, 1, false},    {"millions", million, 1, false},
    {"mio", million, 2, false},        {"млн", million, 2, false},
    {"billion", billion, 0, false},    {"billions", billion, 0, false},
    {"milliarde", billion, 0, false},  {"milliarden", billion, 0, false},
    {"миллиард", billion, 0, false},   {"миллиарда", billion, 0, false},
    {"миллиардов", billion, 0, false}, {"bilhão", billion, 1, false},
    {"bilhao", billion, 1, false},     {"bilhões", billion, 1, false},
    {"bilhoes", billion, 1, false},    {"milliard", billion, 1, false},
    {"milliards", billion, 1, false},  {"bn", billion, 2, false},
    {"mrd", billion, 2, false},        {"млрд", billion, 2, false},
    {"billionen", trillion, 0, false}, {"billón", trillion, 1, false},
    {"billon", trillion, 1, false},    {"billones", trillion, 1, false},
    {"bilião", trillion, 1, false},    {"biliao", trillion, 1, false},
    {"biliões", trillion, 1, false},   {"bilioes", trillion, 1, false},
}};

struct AbbreviationRow {
    std::string_view word;
    Wide multiplier;
    Test test;
};

constexpr std::array<AbbreviationRow, 9> abbreviation_rows = {{
    {"k", thousand, Test::General},
    {"m", million, Test::General},
    {"mm", million, Test::General},
    {"b", billion, Test::General},
    {"md", billion, Test::CurrencyAfter},
    {"mds", billion, Test::CurrencyAfter},
    {"bio", trillion, Test::CurrencyAfter},
    {"mi", million, Test::RealBeside},
    {"bi", billion, Test::RealBeside},
}};

// The "с" is the Cyrillic letter that goes with "половиной"; a Latin c would not match it.
constexpr std::array<std::string_view, 5> connectors = {"and", "et", "с", "y", "e"};
constexpr std::array<std::string_view, 9> halves = {"medio", "media",  "meio", "meia",     "demi",
                                                    "demie", "a half", "half", "половиной"};
// A half followed by one of these measures the unit, not the amount: "2 mil y medio kilo" keeps
// its literal at "2 mil".
constexpr std::array<std::string_view, 19> units = {
    "kg",    "mes",   "dia",   "ano",   "kilo",  "hora",  "hour",   "mês",   "día",     "año",
    "dozen", "quilo", "heure", "litro", "litre", "metro", "docena", "dúzia", "douzaine"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view word) {
    for (auto w : list)
        if (w == word) return true;
    return false;
}

// Tabs and line breaks are not gaps, so a number never takes a scale word from the next line.
bool is_gap(char32_t c) {
    return c == U' ' || c == 0x00A0 || c == 0x202F;
}

std::size_t skip_gaps(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        const auto c = scan::at(text, pos);
        if (!is_gap(c.scalar)) break;
        pos += c.length;
    }
    return pos;
}

bool letter_at(std::string_view text, std::size_t pos) {
    return pos < text.size() && scan::is_letter(scan::at(text, pos).scalar);
}

// Reads the whole run of letters, so "5 milk" does not match "mil". The end is counted from the
// word as written, because its lowered copy may have another byte length.
std::optional<Scale> one_scale_word(std::string_view text, std::size_t pos) {
    pos = skip_gaps(text, pos);
    const auto word = letters(text.substr(pos));
    if (word.empty()) return std::nullopt;
    const auto lowered = localization::text::lower(word);
    for (const auto& row : scale_rows) {
        if (row.word != lowered || (row.lower_only && word != row.word)) continue;
        std::size_t end = pos + word.size();
        if (row.word_class == 2 && end < text.size() && text[end] == '.') ++end;
        return Scale{row.multiplier, row.word_class, end};
    }
    return std::nullopt;
}

// The value of a run of ASCII digits, none past the wide type.
std::optional<Wide> value_of(std::string_view digits) {
    constexpr Wide most = std::numeric_limits<Wide>::max();
    Wide value = 0;
    for (char c : digits) {
        const int d = c - '0';
        // Tests before multiplying, since signed overflow is undefined: value * 10 + d fits
        // exactly when value is at most (most - d) / 10.
        if (value > (most - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

std::optional<Wide> product(Wide a, Wide b) {
    // Meant for factors that are not negative; the zero test also keeps the division valid.
    if (a != 0 && b > std::numeric_limits<Wide>::max() / a) return std::nullopt;
    return a * b;
}

// 10^38 is the largest power that fits the wide type, so 39 or more digits give none.
std::optional<Wide> power_of_ten(std::size_t n) {
    Wide out = 1;
    for (std::size_t i = 0; i < n; ++i) {
        auto next = product(out, 10);
        if (!next) return std::nullopt;
        out = *next;
    }
    return out;
}

bool digit_follows(std::string_view text, std::size_t pos) {
    return pos < text.size() && text[pos] >= '0' && text[pos] <= '9';
}

// After the digits of a join with no scale word: a letter, "%" or a
// separator with a digit behind it shows the digits are a number of their
// own ("2 mil 500kg", "2 mil 500,25").
bool ends_cleanly(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return true;
    const auto c = scan::at(text, pos);
    if (scan::is_letter(c.scalar) || c.scalar == U'%') return false;
    const bool separator = c.scalar == U' ' || c.scalar == U'\'' || c.scalar == U',' ||
                           c.scalar == U'.' || c.scalar == U':' || c.scalar == 0x00A0 ||
                           c.scalar == 0x202F;
    return !(separator && digit_follows(text, pos + c.length));
}

struct Joined {
    std::size_t end = 0;
    std::optional<int> word_class;  // of the joined scale word, if any
};

// "2 milhões e 500 mil", "2 mil 500": a smaller part joined to the literal.
std::optional<Joined> join(std::string_view text, std::size_t e, Wide first) {
    std::size_t pos = skip_gaps(text, e);
    bool skipped = pos > e;
    const auto word = letters(text.substr(pos));
    if (word == "e" || word == "E") {
        pos = skip_gaps(text, pos + word.size());
        skipped = true;
    }
    // Digits directly against the scale word, as in "2mil500", are not joined; a gap or an "e" has
    // to come between.
    if (!skipped) return std::nullopt;
    std::size_t digits_end = pos;
    while (digit_follows(text, digits_end)) ++digits_end;
    if (digits_end == pos) return std::nullopt;
    const auto d = value_of(text.substr(pos, digits_end - pos));
    if (!d) return std::nullopt;
    if (const auto scale = scale_words(text, digits_end)) {
        const auto amount = product(*d, scale->multiplier);
        // The part must stay below the first multiplier, not below the whole amount. In "2 milhões
        // e 500 mil", 500 * 1000 is under 1000000 and joins; in "2 mil 3 mil", 3000 is not under
        // 1000, so the second number stays a literal of its own.
        if (!amount || *amount >= first) return std::nullopt;
        return Joined{scale->end, scale->word_class};
    }
    const auto ten = power_of_ten(digits_end - pos);
    // Bare digits join only when they fill every place under the scale word. After "mil", "500"
    // has three digits and 10^3 equals 1000, so it joins; "50" gives 100 and does not.
    if (!ten || *ten != first || !ends_cleanly(text, digits_end)) return std::nullopt;
    return Joined{digits_end, std::nullopt};
}

// "de", "d'", "d’" after a class 1 scale word: "2 millones de pesos".
std::size_t past_de(std::string_view text, std::size_t pos) {
    const std::size_t at = skip_gaps(text, pos);
    // Four bytes are enough for the longer form, a "d" and the three bytes of the curly
    // apostrophe.
    const auto lowered = localization::text::lower(text.substr(at, 4));
    if (lowered.rfind("d'", 0) == 0) return at + 2;
    if (lowered.rfind("d’", 0) == 0) return at + std::string_view("d’").size();
    const auto word = letters(text.substr(at));
    if (localization::text::lower(word) == "de" && word.size() == 2) return at + 2;
    return pos;
}

bool abbreviation_holds(const Abbreviation& a, std::string_view text, std::size_t number_start,
                        std::size_t word_size) {
    const auto before = text.substr(0, number_start);
    const auto after = text.substr(a.end);
    switch (a.test) {
        case Test::CurrencyAfter:
            return verify::currency_after(after);
        case Test::RealBeside:
            return verify::real_beside(before, after);
        case Test::General:
            // A single letter set off by a gap, as in "5 m", is weaker evidence, so a currency in
            // front is not enough and one must follow.
            if (word_size == 1 && a.gaps_first) return verify::currency_after(after);
            return verify::currency_before(before) || verify::currency_after(after);
    }
    return false;
}

}  // namespace

// The clock form is the first alternative, so "125:30" is one literal and not two numbers. Within
// a number each separator needs a digit right behind it: "1 234,50" is one match, "3, 4" is two.
// The static local is built once, even when several threads make the first call.
const LiteralPattern& literal_pattern() {
    static const LiteralPattern pattern = [] {
        LiteralPattern p{
            fixed_pattern("(?P<clock>\\d{1,3}(?::\\d{2}){1,2})|"
                          "(?P<num>\\d+(?:[.,'\\x{00A0}\\x{202F} ]\\d+)*)(?P<k>[kK])?"
                          "(?P<mag>[万萬亿億千만억천])?",
                          "the number literal pattern compiles")};
        // The fallbacks are the places of the two groups in the pattern, so they must change if a
        // group is added before them.
        p.clock = p.regex.group_number("clock").value_or(1);
        p.num = p.regex.group_number("num").value_or(2);
        return p;
    }();
    return pattern;
}

std::string_view letters(std::string_view text) {
    return scan::leading(text, scan::is_letter);
}

// Two words multiply: "mil millones" is 1000 * 1000000 = 10^9. The class comes from the second
// word, so a "de" may still follow. Should the product overflow, only the first word is read.
std::optional<Scale> scale_words(std::string_view text, std::size_t pos) {
    auto first = one_scale_word(text, pos);
    if (!first) return std::nullopt;
    if (const auto second = one_scale_word(text, first->end)) {
        if (const auto both = product(first->multiplier, second->multiplier))
            return Scale{*both, second->word_class, second->end};
    }
    return first;
}

std::optional<std::size_t> scale_after(std::string_view text, std::size_t pos) {
    pos = skip_gaps(text, pos);
    const auto connector = letters(text.substr(pos));
    if (!among(connectors, localization::text::lower(connector))) return std::nullopt;
    pos = skip_gaps(text, pos + connector.size());
    for (auto half : halves) {
        if (localization::text::lower(text.substr(pos, half.size())) != half) continue;
        const std::size_t end = pos + half.size();
        // Rejects a half that is only the beginning of a longer word; "demie" fails here as "demi"
        // and then matches its own entry.
        if (letter_at(text, end)) continue;
        const auto unit = letters(text.substr(skip_gaps(text, end)));
        if (among(units, localization::text::lower(unit))) return std::nullopt;
        return end;
    }
    return std::nullopt;
}

std::optional<Abbreviation> abbreviation(std::string_view text, std::size_t pos) {
    const std::size_t at = skip_gaps(text, pos);
    const auto word = letters(text.substr(at));
    if (word.empty()) return std::nullopt;
    const auto lowered = localization::text::lower(word);
    for (const auto& row : abbreviation_rows) {
        if (row.word != lowered) continue;
        std::size_t end = at + word.size();
        if (row.word == "bio" && end < text.size() && text[end] == '.') ++end;
        // The run of letters has ended, so this catches a digit behind it: the "m" of "5 m2" is no
        // abbreviation.
        if (end < text.size() && scan::is_alnum(scan::at(text, end).scalar)) return std::nullopt;
        if (row.word == "bi" && end < text.size() && text[end] == '-') return std::nullopt;
        return Abbreviation{row.multiplier, row.test, end, at > pos};
    }
    return std::nullopt;
}

std::vector<Literal> literals(std::string_view text) {
    const auto& pattern = literal_pattern();
    std::vector<Literal> out;
    each_match(pattern.regex, text, [&](const Regex::Match& m) {
        const auto [start, match_end] = *m.spans[0];
        if (m.spans.size() > pattern.clock && m.spans[pattern.clock]) {
            out.push_back({start, match_end, std::string(m.group(pattern.clock))});
            return;
        }
        // The regex also matches the digits that an earlier literal has already taken in: in "2
        // mil 500" the "500" comes up again here and must not count twice.
        if (!out.empty() && start < out.back().end) return;
        const auto digits = m.group(pattern.num);
        const std::size_t digits_end = start + digits.size();
        const bool has_gap = digits.find(' ') != std::string_view::npos ||
                             digits.find("\u00A0") != std::string_view::npos ||
                             digits.find("\u202F") != std::string_view::npos;
        if (!has_gap) {
            // Starts at the end of the digits, not of the match, because the pattern may already
            // have consumed the "k" that has to be tested. If the test fails, the number still
            // counts, through the scale word path below.
            if (const auto a = abbreviation(text, digits_end)) {
                const auto word = letters(text.substr(skip_gaps(text, digits_end)));
                if (abbreviation_holds(*a, text, start, word.size())) {
                    out.push_back({start, a->end, std::string(digits)});
                    return;
                }
            }
        }
        const auto scale = scale_words(text, match_end);
        if (!scale) {
            out.push_back({start, match_end, std::string(digits)});
            return;
        }
        std::size_t e = scale->end;
        std::optional<int> last_class = scale->word_class;
        // The half phrase goes before the join because both accept "e": "2 milhões e meio" ends
        // here, while "2 milhões e 500 mil" finds no half and falls through.
        if (const auto half_end = scale_after(text, e)) {
            e = *half_end;
        } else if (const auto joined = join(text, e, scale->multiplier)) {
            e = joined->end;
            last_class = joined->word_class;
        }
        // After a half the class is still that of the scale word, so "2 millones y medio de"
        // includes the "de". After joined digits with no scale word there is no class, and a "de"
        // is left out.
        if (last_class == 1) e = past_de(text, e);
        out.push_back({start, e, std::string(digits)});
    });
    return out;
}

std::uint64_t literal_count(std::string_view text) {
    const auto readable = scan::utf8::sanitize(text);
    // Digits become ASCII first because the helpers behind `literals` test for '0' to '9' only.
    // That step can shorten the text, so the spans do not fit the original note; only their number
    // is used.
    return literals(one_before_slang(without_dates(ascii_digits(readable)))).size();
}

}  // namespace quorvane_ask::readall::numbers
