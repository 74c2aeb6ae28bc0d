// The sieve that decides where the grammar scanner asks each reader must
// never keep a reader from a position where it reads something. Checked
// position by position, every reader asked alone, over the identity
// corpus (as typed and normalized), the fuzz lines and lines made of the
// readers' own words in mixed case; and the sieved scan against one that
// asks every reader everywhere.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "capture_lines.hpp"
#include "cldr.hpp"
#include "grammar.hpp"
#include "grammar_entry_words.hpp"
#include "normalize.hpp"
#include "random_lines.hpp"

namespace {

namespace grammar = quorvane_parser::grammar;
namespace cldr = quorvane_parser::cldr;
using quorvane_parser::types::ParseConfig;

// All the generators draw from one seeded source in turn, so changing a count or the order of
// these steps changes every generated line that follows, though each run still sees the same
// lines.
std::vector<std::string> identity_lines() {
    bench_corpus::Rng rng{20260715};
    std::vector<std::string> lines = bench_capture::capture_lines(rng, 10'800);
    for (int i = 0; i < 5; ++i) lines.push_back(bench_capture::pasted_line(rng));
    for (int i = 0; i < 300; ++i) lines.push_back(bench_capture::note_of(rng));
    for (auto& line : quorvane_parser::testing::pipeline_fuzz_lines()) lines.push_back(std::move(line));
    return lines;
}

// Every key and first word the readers look for, each with a few
// neighbours: the words alone, run into digits, punctuation and CJK text,
// with letters of either case.
std::vector<std::string> word_lines() {
    std::vector<std::string> words;
    // Generic because the tables hold different value types; only the key is used.
    auto add_table = [&](const auto& table) {
        for (const auto lang : cldr::tables::ALL_LANGS) {
            for (const auto& row : table[static_cast<std::size_t>(lang)]) words.emplace_back(row.key);
        }
    };
    using namespace cldr::tables;
    add_table(MONTHS);
    add_table(WEEKDAYS);
    add_table(RELATIVE_DAYS);
    add_table(RELATIVE_WEEKDAYS);
    add_table(DAY_PERIODS);
    add_table(grammar::EN_DAY_IDIOMS);
    namespace entry = grammar::entry;
    // These lists differ in element type: some entries keep their text in word, some in text, and
    // some are the plain string.
    for (const auto& w : entry::kOwnRelativeDays) words.emplace_back(w.word);
    for (const auto& w : entry::kOtherWeekdays) words.emplace_back(w.text);
    for (const auto& w : entry::kPortugueseWeekdays) words.emplace_back(w.text);
    for (const auto w : entry::kPortugueseNext) words.emplace_back(w);
    for (const auto w : entry::kTimeLeads) words.emplace_back(w);
    for (const auto& w : entry::kEarlyPeriods) words.emplace_back(w.word);
    // Whole phrases and number shapes added by hand, so that week prefixes joined to weekdays,
    // dates, clock times and lone apostrophes are mixed in with the single words.
    for (const auto w : {"下周三", "再下周一", "上上周五", "来週の金曜日", "先週金曜日", "다음 주 월요일",
                         "지난주 금요일", "十五日", "三月五日", "5", "12", "2026-07-20", "10.30", "3/4",
                         "5.6.", "9h30", "3시", "三点半", "at", "in", "de", "'", "\u2019"}) {
        words.emplace_back(w);
    }

    std::mt19937 rng(20260716);
    // The empty string runs two words together and "5" puts a digit right against a letter, so
    // words also turn up where no space marks their start.
    const std::vector<std::string> glue{" ", " ", ", ", "", "5", " 10:30 ", "pm ", "的", "の", "에", "-", "."};
    // The standard fixes the output of mt19937 but not that of the distributions, so the lines may
    // differ between standard libraries. Nothing here may depend on one particular line.
    std::uniform_int_distribution<std::size_t> pick_word(0, words.size() - 1);
    std::uniform_int_distribution<std::size_t> pick_glue(0, glue.size() - 1);
    std::uniform_int_distribution<int> coin(0, 3);
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
        std::string line;
        // Each coin gives 0 to 3, so a line has between 1 and 7 words.
        const int count = 1 + coin(rng) + coin(rng);
        for (int k = 0; k < count; ++k) {
            std::string word = words[pick_word(rng)];
            for (char& c : word) {
                // About one ASCII letter in four is raised. The coin is drawn only for lower-case
                // letters, so other characters use up no random numbers.
                if (c >= 'a' && c <= 'z' && coin(rng) == 0) c = static_cast<char>(c - 32);
            }
            // Glue follows the last word too, so lines can also end in a digit, a particle or a
            // dot.
            line += word + glue[pick_glue(rng)];
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Only one direction is an error. A reader that was asked and found nothing costs time; one that
// would have read something but was not asked loses a date.
void expect_sound(const std::string& text, const ParseConfig& config) {
    for (const auto& r : grammar::readers_by_position(text, config)) {
        // Both fields are bit sets with one bit per reader. With read 101 and asked 100, the
        // result is 001: the lowest reader was missed. The message prints that set as a number.
        ASSERT_EQ(r.read & ~r.asked, 0) << "readers " << (r.read & ~r.asked) << " read at " << r.pos
                                        << " but were not asked there: " << text;
    }
}

void expect_same_scan(const std::string& text, const ParseConfig& config) {
    const auto sieved = grammar::scan(text, config);
    const auto everywhere = grammar::scan_asking_every_reader(text, config);
    // Must come first and be fatal, because the loop uses one index for both lists.
    ASSERT_EQ(sieved.size(), everywhere.size()) << text;
    for (std::size_t i = 0; i < sieved.size(); ++i) {
        const auto& a = sieved[i];
        const auto& b = everywhere[i];
        ASSERT_TRUE(a.start == b.start && a.end == b.end && a.when.utc == b.when.utc && a.has_time == b.has_time &&
                    a.year_given == b.year_given && a.date_given == b.date_given)
            << "match " << i << " of " << text;
    }
}

// Holds the fixed moment that relative words are read against. Each test gets its own copy.
class GrammarSieve : public ::testing::Test {
protected:
    void SetUp() override {
        const auto parsed = ParseConfig::at("2026-07-15T09:00:00", "Europe/Berlin");
        // A fatal failure in SetUp keeps the test body from running, so the tests never see an
        // unset config.
        ASSERT_TRUE(parsed);
        config = *parsed;
    }
    ParseConfig config;
};

TEST_F(GrammarSieve, no_reader_reads_where_it_is_not_asked) {
    auto check = [&](const std::vector<std::string>& lines) {
        for (const auto& line : lines) {
            expect_sound(line, config);
            expect_sound(quorvane_parser::normalize::normalize(line).text, config);
            // An ASSERT inside a helper leaves only that helper, so the loop has to look for the
            // failure itself. The flag stays set, so later calls of check stop after their first
            // line.
            if (HasFatalFailure()) return;
        }
    };
    check(identity_lines());
    check(word_lines());
    std::mt19937 rng(20260717);
    std::vector<std::string> random;
    for (int i = 0; i < 2000; ++i) random.push_back(quorvane_parser::testing::random_line(rng, i % 4 == 0));
    check(random);
}

TEST_F(GrammarSieve, sieved_scan_finds_what_asking_everywhere_finds) {
    for (const auto& lines : {identity_lines(), word_lines()}) {
        for (const auto& line : lines) {
            // Compares normalized text only; raw text is covered by the position check in the test
            // above.
            expect_same_scan(quorvane_parser::normalize::normalize(line).text, config);
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
