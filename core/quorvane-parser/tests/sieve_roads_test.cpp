// The readers' candidate sieves against the same readers with their sieves
// off: over the parse benchmark's lines, the fuzz corpus and random lines
// made of the readers' own phrases, both roads give the same match.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "capture_lines.hpp"
#include "holidays.hpp"
#include "phrases.hpp"
#include "random_lines.hpp"
#include "sources.hpp"
#include "spelling.hpp"
#include "unicode_lower.hpp"
#include "test_support.hpp"
#include "weekend.hpp"

namespace quorvane_parser::sources {
namespace {

const ZonedDateTime kFridayInBerlin = quorvane_parser::testing::at("Europe/Berlin", 2026, 7, 10, 9, 30);

// Pieces of duration phrases, cut where a sieve must not cut: prefixes run
// into words, numbers without spaces, letters that fold into ASCII or out of
// it, and CJK runs without spaces.
const std::vector<std::string> kPieces{
    "in", "In", "IN", "invoice", "in3", "in 3", "in  20", "in\u00A02", "\u0130n", "\u212Aa", "min", "mins", "m", "mo",
    "hrs", "h", "hour", "hours", "days", "day", "ago", "a", "an", "one", "two", "twenty-one", "forty", "3", "12",
    "a couple of", "a couple", "few", "half an hour", "a fortnight", "and a half", "dans", "dans 2 semaines",
    "une demi-heure", "en", "em meia hora", "daqui a", "uns dias", "через", "час", "полчаса", "2 недели",
    "vor", "3 Tagen", "in einer halben Stunde", "hace", "dentro de", "3天後", "三天后", "半小时后", "하루 후",
    "3일 후", "2週間後", "ヶ月後", "後", "前", " ", "  ", "\t", ",", "-", ".", "'", "x", "the",
};

std::vector<std::string> corpus() {
    bench_corpus::Rng bench_rng{20260715};
    std::vector<std::string> lines = bench_capture::capture_lines(bench_rng, 10'800);
    for (int i = 0; i < 5; ++i) lines.push_back(bench_capture::pasted_line(bench_rng));
    for (auto& line : quorvane_parser::testing::pipeline_fuzz_lines()) lines.push_back(std::move(line));
    std::mt19937 rng(2026);
    std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 8);
    std::uniform_int_distribution<int> coin(0, 2);
    for (int i = 0; i < 4000; ++i) {
        std::string line;
        for (int n = length(rng); n > 0; --n) {
            line += kPieces[pick(rng)];
            if (coin(rng) != 0) line.push_back(' ');
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string shown(const std::optional<Match>& m) {
    if (!m) return "none";
    return std::to_string(m->start) + "-" + std::to_string(m->end) + " " +
           std::to_string(m->when.utc.time_since_epoch().count());
}

TEST(SieveRoads, relative_duration_is_the_unsieved_reader) {
    std::size_t found = 0;
    for (const auto& line : corpus()) {
        for (const bool prefer_future : {true, false}) {
            const auto sieved = relative_duration(line, kFridayInBerlin, prefer_future, {});
            ASSERT_EQ(shown(sieved), shown(relative_duration_unsieved(line, kFridayInBerlin, prefer_future, {})))
                << line << (prefer_future ? " (future)" : "");
            found += sieved ? 1 : 0;
        }
    }
    // The corpus reaches the reader's matches, not only its refusals.
    EXPECT_GT(found, 2000u);
}

// Every fifth line of the corpus, and lines of holiday names and weekend
// idioms: whole, cut, run together and after other words, in both letter cases.
std::vector<std::string> phrase_lines() {
    std::vector<std::string> phrases;
    for (const auto& h : holidays::table()) phrases.emplace_back(h.spelling);
    for (const auto& idiom : weekend::idioms()) phrases.emplace_back(idiom.spelling);
    std::vector<std::string> lines;
    const auto all = corpus();
    for (std::size_t i = 0; i < all.size(); i += 5) lines.push_back(all[i]);
    std::mt19937 rng(78);
    std::uniform_int_distribution<std::size_t> pick(0, phrases.size() - 1);
    std::uniform_int_distribution<int> coin(0, 3);
    for (int i = 0; i < 3000; ++i) {
        std::string line = coin(rng) == 0 ? "buy milk " : "";
        std::string phrase = phrases[pick(rng)];
        if (coin(rng) == 0) phrase = phrase.substr(0, phrase.size() / 2);
        if (coin(rng) == 0)
            for (auto& c : phrase) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        line += phrase;
        if (coin(rng) == 0) line += phrases[pick(rng)];
        if (coin(rng) != 0) line += " " + phrases[pick(rng)];
        lines.push_back(std::move(line));
    }
    return lines;
}

TEST(SieveRoads, holiday_and_weekend_rows_found_by_pair_are_every_row_searched) {
    std::size_t found = 0;
    for (const auto& line : phrase_lines()) {
        const auto respelled = spelling::respell_as(line, true);
        for (const auto find : {&holidays::find_scanning, &weekend::find_scanning}) {
            const auto sieved = find(respelled, kFridayInBerlin, true, {}, false);
            ASSERT_EQ(shown(sieved), shown(find(respelled, kFridayInBerlin, true, {}, true))) << line;
            found += sieved ? 1 : 0;
        }
    }
    EXPECT_GT(found, 2000u);
}

// Phrases an ASCII line lacks are passed over before they are folded and
// searched: the list's match is each phrase's own search, the earliest then
// longest.
TEST(SieveRoads, a_phrase_list_finds_what_each_phrase_search_finds) {
    const std::vector<std::string_view> names = {"work", "Projekt", "mom", "buy milk", "in", "x", "caf\u00E9",
                                                 "\u2019s", "  call", "review\tflight"};
    std::size_t found = 0;
    for (const auto& line : phrase_lines()) {
        for (const bool cjk : {false, true}) {
            const auto listed = phrases::first_match_of(line, names, cjk);
            std::optional<phrases::PhraseMatch> best;
            for (const auto name : names) {
                const auto m = phrases::find_phrase_folded(line, name, cjk, false, 0);
                if (m && (!best || m->start < best->start || (m->start == best->start && m->end > best->end)))
                    best = phrases::PhraseMatch{name, m->start, m->end};
            }
            ASSERT_EQ(listed.has_value(), best.has_value()) << line;
            if (!listed) continue;
            EXPECT_EQ(listed->phrase, best->phrase) << line;
            EXPECT_EQ(listed->start, best->start) << line;
            EXPECT_EQ(listed->end, best->end) << line;
            ++found;
        }
    }
    EXPECT_GT(found, 1000u);
}

// The character tables read once from ICU answer as ICU does for every
// scalar, on the plane they cover and past it.
TEST(SieveRoads, character_tables_answer_as_icu_for_every_scalar) {
    std::size_t letters = 0;
    for (char32_t c = 0x80; c <= 0x10FFFF; c += c < 0x10000 ? 1 : 0x3F) {
        ASSERT_EQ(phrases::is_alphanumeric_beyond_ascii(c), phrases::is_alphanumeric_beyond_ascii_by_icu(c))
            << std::hex << unsigned(c);
        letters += phrases::is_alphanumeric_beyond_ascii(c) ? 1 : 0;
        char32_t tabled[3], asked[3];
        const std::size_t n = detail::lower_beyond_ascii(c, tabled);
        ASSERT_EQ(n, detail::lower_beyond_ascii_by_icu(c, asked)) << std::hex << unsigned(c);
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(tabled[i], asked[i]) << std::hex << unsigned(c);
    }
    EXPECT_GT(letters, 40000u);
}

}  // namespace
}  // namespace quorvane_parser::sources
