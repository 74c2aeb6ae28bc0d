// The date sources look for a phrase at every character of a capture line, so
// their cost grows with the line; these measure a line with no date in it
// (every position is tried) and the word lookups they lean on.
#include <benchmark/benchmark.h>

#include <string>

#include "anchors.hpp"
#include "cldr.hpp"
#include "holidays.hpp"
#include "quorvane_parser/types.hpp"
#include "sources.hpp"
#include "spelling.hpp"
#include "weekend.hpp"

namespace {

using namespace quorvane_parser;

// Appends whole pieces until the length reaches size, so the result may overshoot and no UTF-8
// sequence is cut. piece must not be empty, or the loop would not end for a size above zero.
std::string repeat(const std::string& piece, std::size_t size) {
    std::string out;
    while (out.size() < size) out += piece;
    return out;
}

// The static config is parsed on the first call only and lives until exit, so the returned
// reference stays valid.
const calendar::ZonedDateTime& now() {
    static const auto config = types::ParseConfig::at("2026-07-10T09:30:00", "Europe/Berlin");
    return config->now;
}

const std::string kWords = "buy milk and call the dentist about the insurance form in the ";
const std::string kMixed = "acheter du lait, 牛乳を買う, 우유 사기, купить молоко ";

void BM_first_date_without_a_date(benchmark::State& state) {
    const std::string line = repeat(state.range(1) ? kMixed : kWords, std::size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(sources::first_date(line, now(), true, {}));
    // Counts the real length, not the requested one: kWords is 62 bytes, so asking for 64 gives a
    // line of 124.
    state.SetBytesProcessed(std::int64_t(state.iterations() * line.size()));
}
// The second argument picks the text, 0 for kWords and 1 for kMixed, which makes six runs over
// three sizes.
BENCHMARK(BM_first_date_without_a_date)->ArgsProduct({{64, 512, 4096}, {0, 1}});

void BM_anchors_without_a_date(benchmark::State& state) {
    const std::string line = repeat(kMixed, std::size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(anchors::find(line, now(), true, {}));
    state.SetBytesProcessed(std::int64_t(state.iterations() * line.size()));
}
BENCHMARK(BM_anchors_without_a_date)->Range(64, 4096);

void BM_holidays_and_weekend(benchmark::State& state) {
    // The phrase comes last, so a scan from the left passes all the filler first. kWords ends in a
    // space, which keeps "before" a separate word.
    const std::string line = repeat(kWords, std::size_t(state.range(0))) + "before christmas";
    // Respelled once outside the loop, so the timing covers the two finders alone.
    const auto respelled = spelling::respell_as(line, true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(holidays::find_scanning(respelled, now(), true, {}));
        benchmark::DoNotOptimize(weekend::find_scanning(respelled, now(), true, {}));
    }
}
BENCHMARK(BM_holidays_and_weekend)->Range(64, 4096);

void BM_cldr_lookup(benchmark::State& state) {
    // One iteration looks up six words in two tables, so the reported time is for twelve lookups,
    // hits and misses together.
    const char* words[] = {"MAYO", "twenty-first", "sept", "понедельник", "十二月", "nothing"};
    for (auto _ : state)
        for (const char* w : words) {
            benchmark::DoNotOptimize(cldr::lookup(cldr::tables::MONTHS, w));
            benchmark::DoNotOptimize(cldr::lookup(cldr::tables::SPELLED_NUMBERS, w));
        }
}
BENCHMARK(BM_cldr_lookup);

}  // namespace
BENCHMARK_MAIN();
