// Match highlights over 100 hits of 2,000 graphemes in mixed scripts with
// Chinese, Japanese and Korean runs: `ranges_in` and `windowed`, and the whole
// snippet, beside a plain ICU grapheme walk over the same texts, the floor
// any highlighter in grapheme units pays.
#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "quorvane_ask/search/highlight.hpp"

namespace {

namespace hl = quorvane_ask::search::highlight;

// Compares the stages of highlighting with a bare ICU walk on one shared set of texts. The texts
// come from hits and the query words from tokens, each built on first use and kept for the whole
// run. The stage benchmarks prepare their inputs before the measured loop, so BM_RangesIn times
// matching alone and BM_Windowed times cutting alone, while BM_Snippet starts from raw text and
// query.
constexpr std::size_t kHits = 100;
constexpr std::size_t kGraphemes = 2000;
constexpr std::size_t kWindow = 120;

const std::vector<std::string>& hits() {
    static const std::vector<std::string> texts = [] {
        // A fixed seed keeps the texts the same from run to run.
        bench_corpus::Rng rng{7};
        std::vector<std::string> out;
        for (std::size_t i = 0; i < kHits; ++i) {
            std::string text;
            std::size_t note = i;
            while (hl::graphemes(text).size() < kGraphemes) {
                // Hit i starts with script i and moves on by one with each added note, so the mix
                // differs from hit to hit.
                text += bench_corpus::note(rng, bench_corpus::script_of(note++)) + " ";
            }
            // These are views into text, so text must stay unchanged while they are in use; cut
            // receives copies of the first 2,000 and can outlive it.
            const auto g = hl::graphemes(text);
            std::string cut;
            for (std::size_t k = 0; k < kGraphemes; ++k) cut.append(g[k]);
            out.push_back(std::move(cut));
        }
        return out;
    }();
    return texts;
}

// Latin, Cyrillic and Han words, a lone kana and a Hangul pair.
const std::vector<std::string>& tokens() {
    static const std::vector<std::string> t = hl::tokenize("meeting встреча 一丁 あ 가각 proj");
    return t;
}

void BM_GraphemeWalk(benchmark::State& state) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // The iterator is created once above and only pointed at new text inside the loop, which keeps
    // its setup out of the timing.
    for (auto _ : state) {
        std::size_t clusters = 0;
        for (const auto& text : hits()) {
            UText ut = UTEXT_INITIALIZER;
            utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
            it->setText(&ut, status);
            // Each call returns the next boundary after the start, so the number of boundaries
            // equals the number of clusters: "abc" gives 3.
            for (int32_t at = it->next(); at != icu::BreakIterator::DONE; at = it->next())
                ++clusters;
            utext_close(&ut);
        }
        benchmark::DoNotOptimize(clusters);
    }
}
BENCHMARK(BM_GraphemeWalk)->Unit(benchmark::kMillisecond);

void BM_RangesIn(benchmark::State& state) {
    // The views point into the texts kept by hits, which live until the program ends.
    std::vector<std::vector<std::string_view>> graphemes;
    for (const auto& text : hits()) graphemes.push_back(hl::graphemes(text));
    for (auto _ : state) {
        std::size_t found = 0;
        for (const auto& g : graphemes) found += hl::ranges_in(g, tokens()).size();
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_RangesIn)->Unit(benchmark::kMillisecond);

void BM_Windowed(benchmark::State& state) {
    std::vector<std::vector<std::string_view>> graphemes;
    std::vector<std::vector<hl::Range>> ranges;
    for (const auto& text : hits()) {
        graphemes.push_back(hl::graphemes(text));
        ranges.push_back(hl::ranges_in(graphemes.back(), tokens()));
        // A hit without any match gets an invented range, 1000 to 1004, so windowed has a place to
        // centre on in every text.
        if (ranges.back().empty()) ranges.back().push_back({kGraphemes / 2, kGraphemes / 2 + 4});
    }
    for (auto _ : state) {
        std::size_t shown = 0;
        // The three lists run in parallel: index i must mean the same hit in each.
        for (std::size_t i = 0; i < kHits; ++i)
            shown += hl::windowed(hits()[i], graphemes[i], ranges[i], kWindow).text.size();
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_Windowed)->Unit(benchmark::kMillisecond);

// Segmenting, matching and windowing together, as the browse search does.
void BM_Snippet(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t shown = 0;
        // The query goes in as a raw string for every hit, so unlike the stages above nothing is
        // tokenised or segmented ahead.
        for (const auto& text : hits())
            shown += hl::snippet(text, "meeting встреча 一丁 あ 가각 proj", kWindow).ranges.size();
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_Snippet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
