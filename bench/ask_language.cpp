// The question language over 10,000 generated questions of up to 500
// characters in the nine languages: `detect_question_with` (scripts, the
// vote and the Han turn) beside a plain scan that only classifies the
// scripts of every character, the floor any reading pays. Target: well under
// 0.2 ms per question for `detect_question_with`.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "quorvane_ask/localization/detect.hpp"
#include "quorvane_support/utf8.hpp"

namespace {

namespace loc = quorvane_ask::localization;

// One word list per language, English first and Korean last. `questions` picks a list by question
// number modulo the number of lists, so adding or moving a row changes which language later
// questions get, and with it the timings. No list may be empty, since a word is drawn from it by
// its size.
const std::vector<std::vector<std::string>>& vocabularies() {
    static const std::vector<std::vector<std::string>> words = {
        {"what's", "due", "this", "week", "did", "I", "write", "about", "the", "project", "dentist",
         "AI", "plan"},
        {"¿qué", "tengo", "pendiente", "mañana?", "resumen", "de", "mi", "semana", "notas", "sobre",
         "viaje"},
        {"o", "que", "está", "atrasado?", "resumo", "da", "semana", "notas", "sobre", "reunião",
         "ação"},
        {"qu'est-ce", "que", "j'ai", "noté", "sur", "le", "projet", "bilan", "de", "la", "semaine",
         "d'hier"},
        {"was", "steht", "morgen", "an?", "Notizen", "über", "das", "Projekt", "Größe", "ist",
         "noch", "offen"},
        {"что", "у", "меня", "на", "этой", "неделе?", "заметки", "о", "проекте", "встреча"},
        {"我", "这周", "有什么", "到期的", "吗", "关于", "项目", "的", "笔记", "会议"},
        {"今週", "の", "予定", "は", "何", "ですか", "金曜日", "会議", "メモ", "について"},
        {"이번", "주", "마감", "은", "뭐야", "프로젝트", "에", "대한", "메모", "회의"},
    };
    return words;
}

// Built once, on the first call, from a fixed seed, so both benchmarks read the same strings.
// Question i uses list i % 9: of 10,000 questions the first list gets 1,112 and the others 1,111
// each.
const std::vector<std::string>& questions() {
    static const std::vector<std::string> all = [] {
        bench_corpus::Rng rng{0x5eed};
        std::vector<std::string> out;
        out.reserve(10000);
        for (std::size_t i = 0; i < 10000; ++i) {
            const auto& words = vocabularies()[i % vocabularies().size()];
            const std::size_t target = 1 + rng.below(500);
            std::string q;
            while (true) {
                const std::string& w = words[rng.below(words.size())];
                const std::string next = q.empty() ? w : q + " " + w;
                // Length is counted in scalars, not bytes, so scripts with three-byte characters
                // reach the same lengths as Latin ones. The first word that would pass the target
                // ends the question, even if a shorter one would still fit.
                if (quorvane_support::utf8::scalar_count(next) > target) break;
                q = next;
            }
            // A target below the first drawn word's length leaves q empty, as 3 does for "what's"
            // with its 6 scalars. The list's first word is then used whatever its length, so no
            // question is empty.
            if (q.empty()) q = words[0];
            out.push_back(std::move(q));
        }
        return out;
    }();
    return all;
}

// Classifies every character into one of the pipeline's scripts without
// deciding anything: Hangul, kana, Cyrillic, Han, other.
std::uint32_t script_classes(const std::string& text) {
    // One bit per script met: "今週 の" gives 8 for Han, 16 for the space and 2 for kana, so 26.
    std::uint32_t seen = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto d = quorvane_support::utf8::decode(text, at);
        at += d.length;
        const char32_t c = d.scalar;
        if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF))
            seen |= 1;
        else if (c >= 0x3040 && c <= 0x30FF)
            seen |= 2;
        else if (c >= 0x400 && c <= 0x4FF)
            seen |= 4;
        else if (c >= 0x4E00 && c <= 0x9FFF)
            seen |= 8;
        else
            seen |= 16;
    }
    return seen;
}

void per_question(benchmark::State& state) {
    // The rate is questions per second over all iterations, and the invert flag turns it into
    // seconds per question: a 50 ms iteration over 10,000 questions shows as 5 µs.
    state.counters["per_question"] = benchmark::Counter(
        static_cast<double>(questions().size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_detect_question_with(benchmark::State& state) {
    // Fetched before the loop so that generating the questions is not timed.
    const auto& qs = questions();
    (void)loc::detect_question_with(qs[0], std::nullopt);  // tables built outside the timing
    for (auto _ : state) {
        for (const std::string& q : qs)
            benchmark::DoNotOptimize(loc::detect_question_with(q, std::nullopt));
    }
    per_question(state);
}

void BM_script_scan(benchmark::State& state) {
    const auto& qs = questions();
    for (auto _ : state) {
        for (const std::string& q : qs) benchmark::DoNotOptimize(script_classes(q));
    }
    per_question(state);
}

// The milliseconds shown are for a whole pass over the 10,000 questions; the 0.2 ms target is to
// be read against the `per_question` counter.
BENCHMARK(BM_detect_question_with)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_script_scan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
