// Spoken English cardinals below a thousand written as digits ("twenty five"
// is 25), left as words wherever they are part of a longer number, a
// decimal, an ordinal or a year, and the number tests shared with the
// spoken-command guards.
#include <array>
#include <string>
#include <vector>

#include "dictation/rules/helpers.hpp"
#include "dictation/rules/passes.hpp"

namespace quorvane::dictation::rules {

namespace {

// Turns a position in the list into a value: "forty" is at index 2 of the tens, so 20 + 2 * 10 =
// 40.
template <std::size_t N>
std::optional<int> value_in(const std::array<std::string_view, N>& words, std::string_view folded, int first,
                            int step) {
    for (std::size_t i = 0; i < N; ++i) {
        if (words[i] == folded) return first + static_cast<int>(i) * step;
    }
    return std::nullopt;
}

// Only the lead must be empty. Callers test the trail themselves, because punctuation is allowed
// after the last word of a number but not inside it.
const Word* bare_word(const Toks& toks, std::size_t i) {
    const Word* w = word_at(toks, i);
    return (w != nullptr && w->lead.empty()) ? w : nullptr;
}

}  // namespace

// Includes zero, so callers that build a larger number also require at least 1.
std::optional<int> ones(std::string_view folded) {
    static constexpr std::array<std::string_view, 10> kOnes{"zero", "one", "two",   "three", "four",
                                                            "five", "six", "seven", "eight", "nine"};
    return value_in(kOnes, folded, 0, 1);
}

std::optional<int> tens(std::string_view folded) {
    static constexpr std::array<std::string_view, 8> kTens{"twenty", "thirty",  "forty",  "fifty",
                                                           "sixty",  "seventy", "eighty", "ninety"};
    return value_in(kTens, folded, 20, 10);
}

// Reads 0 to 99 from a single word. A hyphenated word must be a ten followed by 1 to 9:
// "twenty-five" is 25, while "five-twenty" and "twenty-zero" give nothing.
std::optional<int> under_hundred(std::string_view folded) {
    if (const auto dash = folded.find('-'); dash != std::string_view::npos) {
        const auto t = tens(folded.substr(0, dash));
        const auto o = ones(folded.substr(dash + 1));
        if (t && o && *o >= 1) return *t + *o;
        return std::nullopt;
    }
    if (const auto o = ones(folded)) return o;
    static constexpr std::array<std::string_view, 10> kTeens{"ten",      "eleven",   "twelve",   "thirteen",
                                                             "fourteen", "fifteen",  "sixteen",  "seventeen",
                                                             "eighteen", "nineteen"};
    if (const auto t = value_in(kTeens, folded, 10, 1)) return t;
    return tens(folded);
}

// Wider than under_hundred: it also accepts words that have no value here but show that a
// neighbouring number is part of something longer, such as "thousand", "point" or "third".
bool number_like(std::string_view folded) {
    static const WordSet kWords{
        "hundred",     "thousand",   "million",    "billion",     "trillion",    "twenties",   "thirties",
        "forties",     "fifties",    "sixties",    "seventies",   "eighties",    "nineties",   "hundreds",
        "thousands",   "point",      "first",      "second",      "third",       "fourth",     "fifth",
        "sixth",       "seventh",    "eighth",     "ninth",       "tenth",       "eleventh",   "twelfth",
        "thirteenth",  "fourteenth", "fifteenth",  "sixteenth",   "seventeenth", "eighteenth", "nineteenth",
        "twentieth",   "thirtieth",  "fortieth",   "fiftieth",    "sixtieth",    "seventieth", "eightieth",
        "ninetieth",   "hundredth",  "thousandth", "millionth"};
    if (under_hundred(folded) || kWords.listed(folded) || ascii_digits(folded)) return true;
    if (const auto dash = folded.find('-'); dash != std::string_view::npos) {
        // Each half is shorter than the whole, so the recursion ends. "twenty-first" passes
        // through both halves, and an empty half fails.
        return number_like(folded.substr(0, dash)) && number_like(folded.substr(dash + 1));
    }
    return false;
}

bool says_a_number(std::string_view word, std::optional<Lang> lang) {
    const std::string folded = fold(word);
    // Runs before the language check, so figures such as "3,5" or "1.000" count even when the
    // language is unknown.
    if (!folded.empty() && folded.find_first_not_of("0123456789,.") == std::string::npos) return true;
    if (!lang) return false;
    static const WordSet kEs{"cero",      "uno",        "una",        "un",         "dos",       "tres",
                             "cuatro",    "cinco",      "seis",       "siete",      "ocho",      "nueve",
                             "diez",      "once",       "doce",       "trece",      "catorce",   "quince",
                             "dieciséis", "diecisiete", "dieciocho",  "diecinueve", "veinte",    "treinta",
                             "cuarenta",  "cincuenta",  "sesenta",    "setenta",    "ochenta",   "noventa",
                             "cien",      "ciento",     "mil"};
    static const WordSet kPt{"zero",      "um",        "uma",       "dois",      "duas",     "três",
                             "quatro",    "cinco",     "seis",      "sete",      "oito",     "nove",
                             "dez",       "onze",      "doze",      "treze",     "catorze",  "quatorze",
                             "quinze",    "dezesseis", "dezasseis", "dezessete", "dezassete", "dezoito",
                             "dezenove",  "dezanove",  "vinte",     "trinta",    "quarenta", "cinquenta",
                             "sessenta",  "setenta",   "oitenta",   "noventa",   "cem",      "cento",
                             "mil"};
    static const WordSet kFr{"zéro",   "un",      "une",      "deux",     "trois",     "quatre",  "cinq",
                             "six",    "sept",    "huit",     "neuf",     "dix",       "onze",    "douze",
                             "treize", "quatorze", "quinze",  "seize",    "vingt",     "vingts",  "trente",
                             "quarante", "cinquante", "soixante", "cent", "cents",     "mille"};
    // A plain array, not a WordSet, because the German suffix test below has to go through the
    // entries.
    static constexpr std::array<std::string_view, 32> kDeWords{
        "null",     "eins",     "ein",      "eine",     "zwei",     "drei",     "vier",     "fünf",
        "sechs",    "sieben",   "acht",     "neun",     "zehn",     "elf",      "zwölf",    "dreizehn",
        "vierzehn", "fünfzehn", "sechzehn", "siebzehn", "achtzehn", "neunzehn", "zwanzig",  "dreißig",
        "vierzig",  "fünfzig",  "sechzig",  "siebzig",  "achtzig",  "neunzig",  "hundert",  "tausend"};
    const WordSet* list = nullptr;
    switch (lang->id) {
        case Lang::es: list = &kEs; break;
        case Lang::pt: list = &kPt; break;
        case Lang::fr: list = &kFr; break;
        // The list stays null for German, which tells in_list to scan the array instead.
        case Lang::de: break;
        // A language with no list here, English included, is judged by figures alone.
        default: return false;
    }
    auto in_list = [&](std::string_view w) {
        if (list != nullptr) return list->listed(w);
        for (const std::string_view d : kDeWords) {
            if (d == w) return true;
        }
        return false;
    };
    if (in_list(folded)) return true;
    if (folded.find('-') != std::string::npos) {
        std::vector<std::string_view> parts;
        std::string_view rest = folded;
        for (;;) {
            const auto dash = rest.find('-');
            parts.push_back(rest.substr(0, dash));
            if (dash == std::string_view::npos) break;
            rest.remove_prefix(dash + 1);
        }
        bool all = in_list(parts.front());
        for (std::size_t i = 1; all && i < parts.size(); ++i) {
            // "et" may only join two parts, never start or end the word: "vingt-et-un" passes and
            // "vingt-et" does not.
            all = in_list(parts[i]) || (parts[i] == "et" && i + 1 < parts.size());
        }
        if (all) return true;
    }
    if (lang->id == Lang::es && folded.size() >= 6 && folded.starts_with("veinti")) return true;
    if (lang->id == Lang::de) {
        for (const std::string_view d : kDeWords) {
            // German writes compounds as one word, so "einundzwanzig" is found by its ending
            // "zwanzig". Entries of four bytes or fewer are left out, or "allein" would match
            // "ein" and "nacht" would match "acht". The size is in bytes, so "fünf" has five and
            // takes part.
            if (d.size() > 4 && folded.size() >= d.size() && folded.ends_with(d)) return true;
        }
    }
    return false;
}

// At each position, reads the longest number below a thousand, then either writes it as digits or
// leaves its words. "two hundred and five" starts with 200, skips "and", adds 5 and comes out as
// "205".
Toks write_numbers(Toks toks) {
    Toks out;
    out.reserve(toks.size());
    // True while the previous token was left as an open part of a number, which keeps the words
    // that follow from being turned into digits on their own.
    bool after_number = false;
    std::size_t i = 0;
    while (i < toks.size()) {
        int sum = 0;
        bool hundreds = false;
        std::size_t rest = i;
        // Index of the last token that belongs to the number; empty means that no number starts
        // here.
        std::optional<std::size_t> last;
        const Word* first = bare_word(toks, i);
        if (first != nullptr && first->trail.empty()) {
            const auto v = ones(first->folded());
            const Word* hundred = bare_word(toks, i + 1);
            if (v && *v >= 1 && hundred != nullptr && hundred->folded() == "hundred") {
                sum = 100 * *v;
                hundreds = true;
                rest = i + 2;
                // The number is already complete at "hundred". If nothing usable follows, "two
                // hundred and" becomes "200 and".
                last = i + 1;
                const Word* conj = bare_word(toks, i + 2);
                const auto after = bare_at(toks, i + 3);
                if (conj != nullptr && conj->folded() == "and" && hundred->trail.empty() && conj->trail.empty() &&
                    after && under_hundred(*after)) {
                    // "and" is skipped only when a number follows it and no punctuation stands on
                    // either side of it.
                    rest = i + 3;
                }
            }
        }
        const Word* before_rest = hundreds ? word_at(toks, rest - 1) : nullptr;
        // Punctuation before the rest splits the number, so "two hundred, five" gives "200, five"
        // and not 205.
        if (!hundreds || (before_rest != nullptr && before_rest->trail.empty())) {
            if (const Word* r = bare_word(toks, rest)) {
                if (const auto t = tens(r->folded())) {
                    sum += *t;
                    last = rest;
                    const Word* unit = bare_word(toks, rest + 1);
                    const auto u = unit ? ones(unit->folded()) : std::nullopt;
                    // The unit joins only if the ten has no punctuation after it: "twenty five" is
                    // 25, but "twenty, five" stops at 20.
                    if (u && *u >= 1 && r->trail.empty()) {
                        sum += *u;
                        last = rest + 1;
                    }
                } else if (const auto v = under_hundred(r->folded())) {
                    sum += *v;
                    last = rest;
                }
            }
        }
        if (!last) {
            const Word* w = word_in(toks[i]);
            bool flag = false;
            // A line break, an opening mark or punctuation after the word ends any number in
            // progress, so the flag stays false.
            if (w != nullptr && w->trail.empty() && w->lead.empty()) {
                // The token before was copied to out as it was (tokens at
                // and before i-1 are already moved there).
                const Word* before = out.empty() ? nullptr : word_in(out.back());
                if (before != nullptr && !before->lead.empty()) before = nullptr;
                // In "bullet point" and "exclamation point" the word is not a decimal point, so a
                // number after it can still become digits.
                const bool bullet_point = w->folded() == "point" && before != nullptr && before->trail.empty() &&
                                          (before->folded() == "bullet" || before->folded() == "exclamation");
                // "and" only carries an open number on. In "one thousand and twenty" it keeps the
                // flag set, so "twenty" stays a word.
                flag = !bullet_point && (number_like(w->folded()) || (w->folded() == "and" && after_number));
            }
            after_number = flag;
            out.push_back(std::move(toks[i]));
            ++i;
            continue;
        }
        const std::size_t end = *last;
        const Word& tail = std::get<Word>(toks[end]);
        // Punctuation after the number hides the next word, so "twenty, thirty" becomes "20, 30".
        const Word* next = tail.trail.empty() ? bare_word(toks, end + 1) : nullptr;
        // Left as words when it continues or leads into another number, or is a single word below
        // ten. In "nineteen ninety" the first is left because of the second, and the second
        // because of the flag.
        const bool leave = after_number || (next != nullptr && number_like(next->folded())) ||
                           (end == i && sum < 10);
        // Read before the loop below moves the tokens away, since tail refers to one of them.
        const bool tail_open = tail.trail.empty();
        if (leave) {
            for (std::size_t k = i; k <= end; ++k) out.push_back(std::move(toks[k]));
            after_number = tail_open;
        } else {
            // The punctuation comes from the last word, so "twenty five." gives "25.".
            out.emplace_back(Word(std::get<Word>(toks[i]).lead, std::to_string(sum), tail.trail));
            after_number = false;
        }
        i = end + 1;
    }
    return out;
}

}  // namespace quorvane::dictation::rules
