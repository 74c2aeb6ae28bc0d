// The visible text of an 8 KB reply fed in one-character deltas: the
// incremental stream beside the whole-reply function called on every
// prefix, which the stream must keep well ahead of as replies grow.
#include <benchmark/benchmark.h>

#include <string>

#include "quorvane_ask/composer/parse.hpp"

namespace {

namespace parse = quorvane_ask::composer::parse;

const std::string& reply() {
    static const std::string text = [] {
        std::string out =
            "EVIDENCE: [1] \"call the dentist on Friday\" — the appointment\n"
            "EVIDENCE: [2] \"roof repair quote\" — the cost\n";
        while (out.size() < 8000) out += "The dentist is on Friday and the roof quote came in. ";
        out += "\nCITATIONS: 1, 2\nFOLLOW-UPS: What about the roof? | When is the next visit?";
        return out;
    }();
    return text;
}

void BM_Stream(benchmark::State& state) {
    for (auto _ : state) {
        parse::DisplayStream stream;
        std::size_t shown = 0;
        for (char c : reply()) shown += stream.push(std::string_view(&c, 1)).size();
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_Stream)->Unit(benchmark::kMillisecond);

void BM_WholeReplyOnEveryPrefix(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t shown = 0;
        for (std::size_t cut = 1; cut <= reply().size(); ++cut) {
            shown += parse::display_text(std::string_view(reply()).substr(0, cut)).size();
        }
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_WholeReplyOnEveryPrefix)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
