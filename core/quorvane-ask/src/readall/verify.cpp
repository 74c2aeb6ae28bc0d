/*
 * Tells whether a currency marker stands beside a number by reading the text on its two sides. The
 * tests trim the white space next to the number, lower-case a short window of the text and compare
 * it with fixed token tables. `currency_before` and `currency_after` add a rule for spaced text,
 * where a digit beyond the token claims it for another number. `real_beside` and `es_pt_beside`
 * check both sides at once against narrower lists.
 */
#include "readall/verify.hpp"

#include <array>
#include <string>

#include "readall/scan.hpp"

namespace quorvane_ask::readall::verify {

namespace {

// Table order matters: the longer "$" forms stand before the bare "$", so
// "us$" is found as itself and not as the "$" inside it.
constexpr std::array<std::string_view, 26> symbols = {
    "col$", "clp$", "us$", "u$s", "u$d", "ca$", "au$", "nz$", "hk$", "sg$", "mx$", "nt$", "ar$",
    "rd$",  "uy$",  "a$",  "c$",  "r$",  "s$",  "$",   "£",   "€",   "₩",   "₽", "₹",   "¥"};

// Compared with a whole run of letters and digits that has been lower-cased, so an entry with a
// capital, a space or a sign could not match.
constexpr std::array<std::string_view, 41> words = {
    "usd",    "dollar", "dollars", "dólares", "dolares", "dólar", "dolar", "gbp",  "quid",
    "eur",    "euro",   "euros",   "jpy",     "yen",     "cny",   "rmb",   "yuan", "人民币",
    "krw",    "inr",    "rupees",  "brl",     "reais",   "ars",   "mxn",   "chf",  "aud",
    "cad",    "nzd",    "sgd",     "hkd",     "twd",     "clp",   "uyu",   "dop",  "руб",
    "рублей", "рубля",  "sek",     "nok",     "dkk"};

// Matched as prefixes, because such text runs on without spaces: in "100元左右" the whole word after
// the number is "元左右", which no word table would hold.
constexpr std::array<std::string_view, 4> cjk_currency = {"円", "元", "块", "원"};

constexpr std::array<std::string_view, 3> real_tokens = {"r$", "brl", "reais"};

// Matched as whole tokens in lower-cased text. "COP" is absent because `es_pt_beside` tests it in
// capitals on the raw text.
constexpr std::array<std::string_view, 27> latin_american_tokens = {
    "col$",  "clp$",  "mx$",  "ar$", "rd$",  "uy$",   "r$",  "brl",     "reais",
    "ars",   "mxn",   "clp",  "uyu", "dop",  "u$s",   "u$d", "dólares", "dolares",
    "dólar", "dolar", "dlls", "dls", "dlrs", "pesos", "$u",  "pasos",   "passos"};

bool is_word(std::string_view w) {
    for (auto candidate : words)
        if (candidate == w) return true;
    return false;
}

// The length of the first token of `list` that `found` accepts; 0 for none.
template <std::size_t N, class Found>
std::size_t first_of(const std::array<std::string_view, N>& list, Found found) {
    // The result is a length in bytes, which callers use to step over the token. No token is
    // empty, so 0 is free to mean none.
    for (auto token : list)
        if (found(token)) return token.size();
    return 0;
}

// Every token is a few bytes long, so the tests look only at this much of a
// text next to the number: a note of any length costs the same per number.
constexpr std::size_t window_bytes = 96;

// The end of a text next to the number, lower-cased, and what lies beyond
// it. `cut` marks a window that is only part of the text.
struct Side {
    std::string t;
    // A view of the caller's raw text, not lower-cased, so that text must outlive the `Side`.
    std::string_view beyond;
    bool cut = false;
};

// The cut moves forward to a character boundary, so the window never starts inside a character.
// For 200 bytes it falls at byte 104 or shortly after.
Side tail_of(std::string_view raw) {
    const std::size_t from =
        raw.size() > window_bytes ? scan::utf8::ceil_boundary(raw, raw.size() - window_bytes) : 0;
    return {localization::text::lower(raw.substr(from)), raw.substr(0, from), from > 0};
}

// Here the cut moves back to a boundary, which again keeps the window within its limit.
Side head_of(std::string_view raw) {
    const std::size_t to =
        raw.size() > window_bytes ? scan::utf8::floor_boundary(raw, window_bytes) : raw.size();
    return {localization::text::lower(raw.substr(0, to)), raw.substr(to), to < raw.size()};
}

// A word that fills a cut window is longer than any currency word.
std::string_view whole_last_word(const Side& side) {
    // The returned word points into `side.t`, so it is valid only while the `Side` lives.
    const auto w = last_word(side.t);
    return side.cut && w.size() == side.t.size() ? std::string_view{} : w;
}

std::string_view whole_first_word(const Side& side) {
    const auto w = first_word(side.t);
    return side.cut && w.size() == side.t.size() ? std::string_view{} : w;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool alnum_follows(std::string_view text, std::size_t at) {
    return at < text.size() && scan::is_alnum(scan::at(text, at).scalar);
}

bool alnum_precedes(std::string_view text, std::size_t end) {
    return end > 0 && scan::is_alnum(scan::last(text.substr(0, end)).scalar);
}

// A whole token beside the number: nothing alphanumeric continues it.
bool token_beside(const Side& before, const Side& after, std::string_view token) {
    // The check on the neighbouring character keeps "r$" from matching at the end of "kr$", and
    // "dls" from matching at the start of a longer word.
    if (starts_with(after.t, token) && !alnum_follows(after.t, token.size())) return true;
    return ends_with(before.t, token) && !alnum_precedes(before.t, before.t.size() - token.size());
}

}  // namespace

std::string_view first_word(std::string_view text) {
    return scan::leading(text, scan::is_alnum);
}

std::string_view last_word(std::string_view text) {
    std::size_t start = text.size();
    while (start > 0) {
        const auto c = scan::last(text.substr(0, start));
        if (!scan::is_alnum(c.scalar)) break;
        // Steps back by whole characters, so multi-byte letters are never split.
        start = c.start;
    }
    return text.substr(start);
}

bool symbol_ends(std::string_view text, std::string_view symbol) {
    if (symbol.empty() || !ends_with(text, symbol)) return false;
    const auto first = scan::at(symbol, 0);
    // Only a letter in front blocks the match, so "5us$" still ends in "us$". In "bus$" the longer
    // forms fail, but the bare "$" matches, as it does not begin with a letter.
    if (!scan::is_letter(first.scalar) || text.size() == symbol.size()) return true;
    return !scan::is_letter(scan::last(text.substr(0, text.size() - symbol.size())).scalar);
}

bool currency_before(std::string_view before) {
    // Read from the untrimmed text, since trimming removes the very space this asks about. Empty
    // text counts as tight.
    const bool tight = before.empty() || !scan::is_space(scan::last(before).scalar);
    const auto side = tail_of(scan::trim_end(before));
    std::size_t token =
        first_of(symbols, [&](std::string_view s) { return symbol_ends(side.t, s); });
    if (token == 0) {
        const auto w = whole_last_word(side);
        if (w.empty() || !is_word(w)) return false;
        token = w.size();
    }
    if (tight) return true;
    // For "5 € 10" the text before 10 is "5 € ": it is not tight, the token is "€", and what
    // remains is "5", so the answer is no. With "5 €10" the sign touches the 10 and the line above
    // has already said yes.
    auto rest = scan::trim_end(std::string_view(side.t).substr(0, side.t.size() - token));
    // If the window held nothing but the token, the deciding digit may lie beyond it.
    if (rest.empty()) rest = scan::trim_end(side.beyond);
    return rest.empty() || !scan::is_ascii_digit(scan::last(rest).scalar);
}

bool currency_after(std::string_view after) {
    const bool tight = after.empty() || !scan::is_space(scan::at(after, 0).scalar);
    const auto side = head_of(scan::trim_start(after));
    auto leads = [&](std::string_view s) { return starts_with(side.t, s); };
    // Signs and CJK characters are tried as prefixes before whole words, so text may run on
    // directly behind them.
    std::size_t token = first_of(symbols, leads);
    if (token == 0) token = first_of(cjk_currency, leads);
    if (token == 0) {
        const auto w = whole_first_word(side);
        if (w.empty() || !is_word(w)) return false;
        token = w.size();
    }
    if (tight) return true;
    auto rest = scan::trim_start(std::string_view(side.t).substr(token));
    if (rest.empty()) rest = scan::trim_start(side.beyond);
    // After the 5 in "5 € 10" the rest is "10", so the sign goes to the 10; in "5 € total" it
    // stays with the 5.
    return rest.empty() || !scan::is_ascii_digit(scan::at(rest, 0).scalar);
}

bool real_beside(std::string_view before, std::string_view after) {
    const auto b = tail_of(scan::trim_end(before));
    const auto a = head_of(scan::trim_start(after));
    for (auto token : real_tokens) {
        const bool dollar = token.find('$') != std::string_view::npos;
        // "brl" and "reais" must be the whole last word. "r$" is let off, because a word of
        // letters and digits can never contain its "$".
        if (symbol_ends(b.t, token) && (dollar || whole_last_word(b) == token)) return true;
        if (whole_first_word(a) == token) return true;
        if (dollar && starts_with(a.t, token)) return true;
    }
    return false;
}

bool es_pt_beside(std::string_view before, std::string_view after, bool dollar_check,
                  bool with_pesos) {
    const auto b = tail_of(scan::trim_end(before));
    const auto a = head_of(scan::trim_start(after));
    for (auto token : latin_american_tokens) {
        if (token == "pesos" && !with_pesos) continue;
        if (token_beside(b, a, token)) return true;
    }

    // The windows are lower-cased, so the capitals of "COP" can be seen only in the raw text.
    const auto raw_before = scan::trim_end(before);
    const auto raw_after = scan::trim_start(after);
    if (starts_with(raw_after, "COP") && !alnum_follows(raw_after, 3)) return true;
    if (ends_with(raw_before, "COP") && !alnum_precedes(raw_before, raw_before.size() - 3))
        return true;

    if (!dollar_check) return false;
    // A bare "$" counts only if the character in front is neither a letter nor another "$": "total
    // $" passes, "us$" and "$$" do not. The test behind the number mirrors this.
    if (ends_with(b.t, "$")) {
        const auto in_front = std::string_view(b.t).substr(0, b.t.size() - 1);
        if (in_front.empty()) return true;
        const auto c = scan::last(in_front).scalar;
        if (!scan::is_letter(c) && c != U'$') return true;
    }
    if (starts_with(a.t, "$")) {
        if (a.t.size() == 1) return true;
        const auto c = scan::at(a.t, 1).scalar;
        if (!scan::is_letter(c) && c != U'$') return true;
    }
    return false;
}

}  // namespace quorvane_ask::readall::verify
