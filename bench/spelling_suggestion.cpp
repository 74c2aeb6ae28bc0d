// The spelling suggestion over the vocabulary of 100,000 generated notes,
// beside building that vocabulary alone: each unknown word walks the whole
// vocabulary once, the length test before any distance table. Then the same
// suggestions from the index kept between searches, beside the first.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "corpus.hpp"
#include "quorvane_ask/search/spell.hpp"

namespace {

namespace spell = quorvane_ask::search::spell;

const std::vector<std::string>& texts() {
    static const std::vector<std::string> notes = bench_corpus::notes(100000);
    return notes;
}

const spell::Vocabulary& vocabulary() {
    static const spell::Vocabulary v = spell::vocabulary(texts(), 3);
    return v;
}

void BM_BuildVocabulary(benchmark::State& state) {
    for (auto _ : state) {
        const auto v = spell::vocabulary(texts(), 3);
        benchmark::DoNotOptimize(v.size());
    }
    state.counters["words"] = static_cast<double>(vocabulary().size());
}
BENCHMARK(BM_BuildVocabulary)->Unit(benchmark::kMillisecond);

// Two unknown words (one Latin, one Cyrillic) and two known ones.
void BM_Suggest(benchmark::State& state) {
    const auto& v = vocabulary();
    for (auto _ : state) {
        const auto s = spell::suggest("meetnig about the projcet встерча", v);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_Suggest)->Unit(benchmark::kMillisecond);

void BM_SuggestKnownWords(benchmark::State& state) {
    const auto& v = vocabulary();
    for (auto _ : state) {
        const auto s = spell::suggest("meeting about the project встреча", v);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_SuggestKnownWords)->Unit(benchmark::kMicrosecond);

// Making the kept index, beside making the plain vocabulary above.
void BM_BuildIndex(benchmark::State& state) {
    for (auto _ : state) {
        spell::Index index(3);
        for (const auto& t : texts()) index.add(t);
        benchmark::DoNotOptimize(index.size());
    }
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond);

// The same counted on four threads, as the browse search makes it.
void BM_BuildIndexOnThreads(benchmark::State& state) {
    for (auto _ : state) {
        spell::Index index(3);
        index.add_all(texts(), 4);
        benchmark::DoNotOptimize(index.size());
    }
}
BENCHMARK(BM_BuildIndexOnThreads)->Unit(benchmark::kMillisecond);

// The kept index: made once, then each suggestion walks only the words of a
// near length whose letters can be close; it must answer as `suggest`.
void BM_IndexSuggest(benchmark::State& state) {
    static const spell::Index index = [] {
        spell::Index i(3);
        for (const auto& t : texts()) i.add(t);
        return i;
    }();
    const char* query = "meetnig about the projcet встерча";
    if (index.suggest(query) != spell::suggest(query, vocabulary())) {
        state.SkipWithError("the kept index suggests otherwise");
        return;
    }
    for (auto _ : state) {
        const auto s = index.suggest(query);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_IndexSuggest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
