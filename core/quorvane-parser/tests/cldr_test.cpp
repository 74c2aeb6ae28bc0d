/*
 * Pins down the generated word tables and the functions that search them: row counts, key order,
 * lookup by word, the folding of typed words, and the list of words with more than one meaning.
 * The table checks come first because the rest leans on them: a row search can only be right if
 * keys are lower case, unique and in byte order. The lookups are then compared with a plain search
 * through each language's rows, and fold_key with compare_folded, so a fast path is tested against
 * a simpler answer as well as against hand-picked words. Tables are indexed by Lang, so the order
 * of that enum decides which language wins when several share a word.
 */
#include "cldr.hpp"

#include <optional>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

namespace quorvane_parser::cldr {
namespace {

using tables::Lang;

// Gives one size per language, in table order, so a mismatch shows at once which language gained
// or lost rows.
template <class V>
std::vector<std::size_t> counts(const tables::WordTable<V>& table) {
    std::vector<std::size_t> out;
    for (const auto& rows : table) out.push_back(rows.size());
    return out;
}

TEST(CldrTables, rows_per_language) {
    using C = std::vector<std::size_t>;
    // The nine columns follow the Lang order en, es, pt, fr, de, ru, ko, zh, ja, so English has 31
    // month rows and Korean 12.
    EXPECT_EQ(counts(tables::MONTHS), (C{31, 33, 32, 28, 39, 44, 12, 24, 12}));
    EXPECT_EQ(counts(tables::WEEKDAYS), (C{21, 21, 14, 21, 21, 14, 7, 14, 7}));
    EXPECT_EQ(counts(tables::RELATIVE_DAYS), (C{3, 5, 5, 5, 5, 5, 5, 5, 5}));
    EXPECT_EQ(counts(tables::SPELLED_NUMBERS), (C{62, 169, 98, 98, 192, 506, 153, 94, 88}));
    EXPECT_EQ(counts(tables::DAY_PERIODS), (C{13, 12, 12, 12, 17, 15, 8, 8, 6}));
    // Round brackets matter here: C(9, 21) is nine elements of value 21, one per language, while
    // C{9, 21} would be a list of just two.
    EXPECT_EQ(counts(tables::RELATIVE_WEEKDAYS), C(9, 21));
    C time;
    for (const auto& rows : tables::RELATIVE_TIME) time.push_back(rows.size());
    EXPECT_EQ(time, (C{32, 32, 32, 32, 32, 64, 16, 16, 16}));
}

// Holds a table to what the row search relies on. The checks run per language, since the same key
// may well appear under two languages.
template <class V>
void expect_sorted_unique_lower(const char* name, const tables::WordTable<V>& table) {
    for (std::size_t l = 0; l < table.size(); ++l) {
        const auto& rows = table[l];
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string key(rows[i].key);
            // Keys compare equal to themselves folded: already lower case.
            EXPECT_EQ(compare_folded(rows[i].key, rows[i].key), 0) << name << " " << key;
            // Searching for a row's own key must lead back to that very row. With a duplicate key,
            // two rows would share one answer and one of them would fail here.
            EXPECT_EQ(find_row<V>(rows, key), i) << name << " " << key;
            if (i > 0) {
                // Strictly less rules out duplicates as well as disorder. The comparison is by
                // unsigned bytes, so "mar" comes before "mar." and accented or CJK letters come
                // after all ASCII ones.
                EXPECT_LT(rows[i - 1].key, rows[i].key) << name << " lang " << l << " " << key;
            }
        }
    }
}

TEST(CldrTables, keys_are_unique_byte_sorted_and_lower_case) {
    expect_sorted_unique_lower("MONTHS", tables::MONTHS);
    expect_sorted_unique_lower("WEEKDAYS", tables::WEEKDAYS);
    expect_sorted_unique_lower("RELATIVE_DAYS", tables::RELATIVE_DAYS);
    expect_sorted_unique_lower("SPELLED_NUMBERS", tables::SPELLED_NUMBERS);
    expect_sorted_unique_lower("DAY_PERIODS", tables::DAY_PERIODS);
    expect_sorted_unique_lower("RELATIVE_WEEKDAYS", tables::RELATIVE_WEEKDAYS);
}

TEST(CldrTables, generated_forms_are_clean) {
    // No soft hyphen survives from the spell-out rules, no key is empty.
    for (const auto& rows : tables::SPELLED_NUMBERS)
        for (const auto& row : rows) {
            // C2 AD is U+00AD in UTF-8. It is invisible in print, so a key holding one would look
            // right and still not equal the word as people type it.
            EXPECT_EQ(row.key.find("\xC2\xAD"), std::string_view::npos) << row.key;
            EXPECT_FALSE(row.key.empty());
            // Values stay between 1 and 31, the numbers a day of the month can have.
            EXPECT_GE(row.value, 1);
            EXPECT_LE(row.value, 31);
        }
    const auto& fr = tables::RELATIVE_TIME[std::size_t(Lang::Fr)];
    // Stops the test before front() is called, which is undefined on an empty list.
    ASSERT_FALSE(fr.empty());
    EXPECT_EQ(fr.front().unit, "day");
    EXPECT_EQ(fr.front().direction, "future");
    EXPECT_EQ(fr.front().category, "one");
}

// The table is held by pointer so that one array can mix tables. An expected nullopt means that no
// language has the word.
struct LookupCase {
    const tables::WordTable<std::uint8_t>* table;
    const char* word;
    std::optional<std::pair<Lang, std::uint8_t>> expected;
};

TEST(CldrLookup, finds_the_first_language_with_the_exact_folded_word) {
    using P = std::pair<Lang, std::uint8_t>;
    // Where languages share a word, the earlier Lang wins: "J" is January in English and June in
    // Spanish, and gives En 1. "mar" is March in both English and Spanish, and again gives En.
    const LookupCase cases[] = {
        {&tables::MONTHS, "  MAYO \t", P{Lang::Es, 5}},
        {&tables::MONTHS, "mar", P{Lang::En, 3}},
        {&tables::MONTHS, "J", P{Lang::En, 1}},
        {&tables::MONTHS, "févr.", P{Lang::Fr, 2}},
        {&tables::MONTHS, "СЕНТ.", P{Lang::Ru, 9}},
        {&tables::MONTHS, "января", P{Lang::Ru, 1}},
        {&tables::MONTHS, "十二月", P{Lang::Zh, 12}},
        {&tables::MONTHS, "12月", P{Lang::Zh, 12}},
        {&tables::MONTHS, "marco", std::nullopt},  // accents are not folded
        {&tables::MONTHS, "ma", std::nullopt},     // prefixes never match
        {&tables::MONTHS, "5", std::nullopt},
        {&tables::WEEKDAYS, "mi", P{Lang::Es, 3}},
        {&tables::WEEKDAYS, "m", std::nullopt},
        {&tables::WEEKDAYS, "Segunda-Feira", P{Lang::Pt, 1}},
        {&tables::WEEKDAYS, "周日", P{Lang::Zh, 7}},
        {&tables::SPELLED_NUMBERS, "Twenty-First", P{Lang::En, 21}},
        {&tables::SPELLED_NUMBERS, "TWENTY-FIRST", P{Lang::En, 21}},
        {&tables::SPELLED_NUMBERS, "treinta y dos", std::nullopt},
        {&tables::SPELLED_NUMBERS, "veintiún", P{Lang::Es, 21}},
        {&tables::SPELLED_NUMBERS, "einunddreißigsten", P{Lang::De, 31}},
        {&tables::SPELLED_NUMBERS, "EINUNDDREISSIGSTEN", std::nullopt},  // no ß/ss folding
        {&tables::SPELLED_NUMBERS, "двадцать первого", P{Lang::Ru, 21}},
        {&tables::SPELLED_NUMBERS, "叁拾壹", P{Lang::Zh, 31}},
        {&tables::SPELLED_NUMBERS, "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(lookup(*c.table, c.word), c.expected) << c.word;
}

// The lookup's sieves against a search of every language's rows: every key,
// upper-cased, capitalised and cut short, and words made of their pieces.
template <class V>
void expect_lookup_is_the_row_search(const tables::WordTable<V>& table) {
    // The reference answer: languages in ALL_LANGS order, first hit wins, and a word that is blank
    // after trimming finds nothing.
    auto by_rows = [&](std::string_view word) -> std::optional<std::pair<Lang, V>> {
        const std::string_view trimmed = trim(word);
        if (trimmed.empty()) return std::nullopt;
        for (const Lang lang : tables::ALL_LANGS) {
            const auto& rows = table[std::size_t(lang)];
            if (const auto at = find_trimmed_row<V>(rows, trimmed)) return std::pair{lang, rows[*at].value};
        }
        return std::nullopt;
    };
    auto found = [&](std::string_view word) {
        // The two lookups return different types, so the choice has to be made at compile time.
        // lookup_relative_day takes no table, which means that RELATIVE_DAYS is the one table
        // whose values are not uint8_t that may be passed to this helper.
        if constexpr (std::is_same_v<V, std::uint8_t>) {
            return lookup(table, word);
        } else {
            return lookup_relative_day(word);
        }
    };
    // Counts real matches, so the test cannot pass merely because both sides find nothing for
    // every word.
    std::size_t hits = 0;
    for (const auto& rows : table) {
        for (const auto& row : rows) {
            std::string upper(row.key), capital(row.key);
            // Raises ASCII letters only. Bytes of multi-byte characters lie outside 'a' to 'z' and
            // pass through unchanged, so the text stays valid UTF-8.
            for (char& c : upper) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
            if (!capital.empty() && capital[0] >= 'a' && capital[0] <= 'z') capital[0] = char(capital[0] - 32);
            const std::string key(row.key);
            // The cuts are in bytes, so substr(0, 2) of a key starting with a three-byte character
            // such as 十 leaves a broken sequence, and both searches must still agree on it. A
            // one-letter key gives an empty word from substr(1); an empty key would make that call
            // throw, so keys must not be empty.
            for (const std::string& word : {key, upper, capital, key.substr(0, 3), key.substr(0, 2), key + "s",
                                             "x" + key, key.substr(1)}) {
                EXPECT_EQ(found(word), by_rows(word)) << word;
                hits += by_rows(word) ? 1 : 0;
            }
        }
    }
    EXPECT_GT(hits, 0u);
}

TEST(CldrLookup, sieves_agree_with_the_row_search_in_every_table) {
    expect_lookup_is_the_row_search(tables::MONTHS);
    expect_lookup_is_the_row_search(tables::WEEKDAYS);
    expect_lookup_is_the_row_search(tables::SPELLED_NUMBERS);
    expect_lookup_is_the_row_search(tables::RELATIVE_DAYS);
}

// Comparison functions promise only the sign of their result, not its size, so -7 and -1 must
// count as equal: both become -1 here.
int sign(int v) { return (v > 0) - (v < 0); }

// The lookups compare folded bytes; they must order every key against a
// word exactly as compare_folded does.
template <class V>
void expect_fold_orders_like_compare_folded(const tables::WordTable<V>& table) {
    for (const auto& rows : table) {
        for (const auto& typed : rows) {
            std::string upper(typed.key);
            for (char& c : upper) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
            std::string plain(typed.key);
            // Puts the plain apostrophe where the key has U+2019, which takes three bytes in
            // UTF-8. Each pass removes one, so the loop ends when none is left.
            for (std::size_t at; (at = plain.find("\u2019")) != std::string::npos;) plain.replace(at, 3, "'");
            // The last variant is longer than the key it comes from, so it tests order as well as
            // equality: "mayo" must sort before "MAYOx" in both comparisons.
            for (const std::string& word : {std::string(typed.key), upper, plain, upper + "x"}) {
                FoldedKey folded;
                // Fatal on purpose, because the view is only worth comparing once the word has
                // fitted into the buffer.
                ASSERT_TRUE(fold_key(word, folded)) << word;
                // Each word is set against every key of its language, not just its own, since a
                // search by halves depends on the order against all the rows it may visit.
                for (const auto& row : rows) {
                    EXPECT_EQ(sign(row.key.compare(folded.view())), sign(compare_folded(row.key, word)))
                        << row.key << " / " << word;
                }
            }
        }
    }
}

TEST(CldrFoldKey, orders_keys_as_compare_folded_does) {
    expect_fold_orders_like_compare_folded(tables::MONTHS);
    expect_fold_orders_like_compare_folded(tables::WEEKDAYS);
    expect_fold_orders_like_compare_folded(tables::RELATIVE_DAYS);
    expect_fold_orders_like_compare_folded(tables::SPELLED_NUMBERS);
}

TEST(CldrFoldKey, folds_case_apostrophes_and_refuses_overlong_words) {
    struct Case {
        std::string word;
        std::optional<std::string> folded;
    };
    // The last case is one byte longer than the buffer. It takes its length from the buffer
    // itself, so it stays just too long if the size changes.
    const Case cases[] = {
        {"MAYO", "mayo"},
        {"Aujourd'hui", "aujourd\u2019hui"},
        {"\u0130", "i\u0307"},  // the one lone character with a longer lower case
        {"\xFF", "\uFFFD"},     // ill-formed bytes read as the replacement character
        {"", ""},
        {std::string(FoldedKey{}.bytes.size() + 1, 'a'), std::nullopt},
    };
    for (const auto& c : cases) {
        FoldedKey folded;
        const bool fits = fold_key(c.word, folded);
        // The view is read only when the word fitted. A refused word becomes nullopt, which keeps
        // it apart from the empty word, whose fold is an empty string.
        EXPECT_EQ(fits ? std::optional(std::string(folded.view())) : std::nullopt, c.folded) << c.word;
    }
}

TEST(CldrFoldKey, knows_the_characters_spelled_numbers_begin_with) {
    // The test is on a single code point, not a byte: 三 is one char32_t here though it takes three
    // bytes in a key.
    EXPECT_TRUE(may_begin_key(tables::SPELLED_NUMBERS, U'三'));   // 三
    EXPECT_TRUE(may_begin_key(tables::SPELLED_NUMBERS, U't'));
    EXPECT_FALSE(may_begin_key(tables::SPELLED_NUMBERS, U'买'));  // 买
    EXPECT_FALSE(may_begin_key(tables::SPELLED_NUMBERS, U'T'));       // callers fold first
}

// The value is a signed number of days from today. Zero is a real answer, for today, so callers
// must check whether the optional is set, not whether the number is nonzero.
TEST(CldrLookup, relative_days) {
    using P = std::pair<Lang, std::int8_t>;
    EXPECT_EQ(lookup_relative_day("PASADO MAÑANA"), (P{Lang::Es, 2}));
    EXPECT_EQ(lookup_relative_day("Übermorgen"), (P{Lang::De, 2}));
    EXPECT_EQ(lookup_relative_day("aujourd’hui"), (P{Lang::Fr, 0}));
    EXPECT_EQ(lookup_relative_day("Aujourd'hui"), (P{Lang::Fr, 0}));  // plain apostrophe
    EXPECT_EQ(lookup_relative_day(""), std::nullopt);
    EXPECT_EQ(lookup_relative_day("   "), std::nullopt);
    EXPECT_EQ(lookup_relative_day("tomorrows"), std::nullopt);
}

// The match is on exact bytes with no folding, unlike the word lookups, so "Noon" is refused for
// its capital.
TEST(DayPeriodFromCldr, exact_type_names_only) {
    EXPECT_EQ(day_period_from_cldr("night2"), DayPeriod::Night2);
    EXPECT_EQ(day_period_from_cldr("afternoon2"), DayPeriod::Afternoon2);
    EXPECT_EQ(day_period_from_cldr("evening2"), std::nullopt);
    EXPECT_EQ(day_period_from_cldr("Noon"), std::nullopt);
}

// Turns a collision into one line that can be compared as text, with the senses and languages in
// the order the list holds them. For "mar" this gives "mar | Month 3 en es | Weekday 2 es".
std::string describe(const Collision& c) {
    // Both name arrays are indexed by the enum's integer value, so they must keep the order of the
    // enums and grow with them.
    static const char* const kinds[] = {"Month", "Weekday", "RelativeDay", "Number", "DayPeriod"};
    static const char* const langs[] = {"en", "es", "pt", "fr", "de", "ru", "ko", "zh", "ja"};
    std::string out(c.word);
    for (const auto& s : c.senses) {
        out += " | " + std::string(kinds[int(s.meaning.kind)]) + " " + std::to_string(s.meaning.value);
        for (const Lang l : s.langs) out += std::string(" ") + langs[int(l)];
    }
    return out;
}

TEST(CldrCollisions, derived_list_is_the_twelve_known_words) {
    std::vector<std::string> got;
    for (const auto& c : collisions()) got.push_back(describe(c));
    // Words are in byte order, which puts "mañana" after "mar." because ñ begins with the byte C3.
    // Two senses may belong to one language, as with Spanish "mar" for March and Tuesday. Weekdays
    // count from Monday as 1, so "di" is Tuesday in German and Sunday in French.
    const std::vector<std::string> expected = {
        "dez | Month 12 de | Number 10 pt",
        "di | Weekday 2 de | Weekday 7 fr",
        "do | Weekday 4 de | Weekday 7 es",
        "j | Month 1 en pt fr de | Month 6 es",
        "madrugada | DayPeriod 4 es | DayPeriod 9 pt",
        "mar | Month 3 en es | Weekday 2 es",
        "mar. | Month 3 pt | Weekday 2 fr",
        "mañana | RelativeDay 1 es | DayPeriod 5 es",
        "mi | Weekday 3 es de | DayPeriod 2 en",
        "morgen | RelativeDay 1 de | DayPeriod 4 de",
        "sept | Month 9 es | Number 7 fr",
        "tarde | DayPeriod 6 pt | DayPeriod 8 es",
    };
    EXPECT_EQ(got, expected);
}

TEST(CldrCollisions, lookup_folds_and_trims) {
    const Collision* morgen = collision(" MORGEN ");
    // A null result means the word has no second meaning, so the pointer must be checked before it
    // is read.
    ASSERT_NE(morgen, nullptr);
    EXPECT_EQ(morgen->word, "morgen");
    EXPECT_EQ(collision("monday"), nullptr);
    EXPECT_EQ(collision("sa"), nullptr);  // the same Saturday in several languages
    EXPECT_EQ(collision(""), nullptr);
}

}  // namespace
}  // namespace quorvane_parser::cldr
