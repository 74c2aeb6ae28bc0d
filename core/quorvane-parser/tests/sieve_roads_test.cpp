// The readers' candidate sieves against the same readers with their sieves
// off: over the parse benchmark's lines, the fuzz corpus and random lines
// made of the readers' own phrases, both roads give the same match.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "capture_lines.hpp"
#include "random_lines.hpp"
#include "sources.hpp"
#include "test_support.hpp"

namespace quorvane_parser::sources {
namespace {

const ZonedDateTime kNow = quorvane_parser::testing::at("Europe/Berlin", 2026, 7, 10, 9, 30);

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
            const auto sieved = relative_duration(line, kNow, prefer_future, {});
            ASSERT_EQ(shown(sieved), shown(relative_duration_unsieved(line, kNow, prefer_future, {})))
                << line << (prefer_future ? " (future)" : "");
            found += sieved ? 1 : 0;
        }
    }
    // The corpus reaches the reader's matches, not only its refusals.
    EXPECT_GT(found, 2000u);
}

}  // namespace
}  // namespace quorvane_parser::sources
