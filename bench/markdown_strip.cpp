// Plain text of long lines: the inline pass must stay linear whatever mix of
// unclosed openers a line holds (it runs on every search hit and every save).
#include <benchmark/benchmark.h>

#include <string>

#include "quorvane_storage/markdown.hpp"

namespace {

// Measures the Markdown stripping functions on inputs grown by repeating a short piece. The result
// may exceed the requested size, as whole pieces are added: 1,024 bytes of an 11-byte piece become
// 1,034. An empty piece would never reach a size above zero.
std::string repeat(const std::string& piece, std::size_t size) {
    std::string out;
    while (out.size() < size) out += piece;
    return out;
}

void BM_strip_unclosed_openers(benchmark::State& state) {
    const std::string line = repeat(" **x _y <u>", static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(quorvane_storage::markdown::strip_inline(line));
    // Counts the real length, not the requested one. If the pass is linear, bytes per second stay
    // roughly level as the line grows.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_strip_unclosed_openers)->Range(1 << 10, 1 << 20)->Unit(benchmark::kMillisecond);

// Bold and underscore openers alternate here without spaces between them.
void BM_strip_alternating_bold_and_underscore(benchmark::State& state) {
    const std::string line = repeat("**x_", static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(quorvane_storage::markdown::strip_inline(line));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_strip_alternating_bold_and_underscore)->Range(1 << 10, 1 << 20)->Unit(benchmark::kMillisecond);

void BM_plain_text_of_a_note(benchmark::State& state) {
    // The piece ends in a newline, so each repeat starts a fresh line and its heading and list
    // marks stay at the line start.
    const std::string note = repeat(
        "## Plan\n- [ ] call **Ana** about the _draft_\n- [x] ~~old item~~\n12. plain line with no marks\n",
        static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(quorvane_storage::markdown::plain_text(note));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * note.size()));
}
BENCHMARK(BM_plain_text_of_a_note)->Range(1 << 10, 1 << 16);

}  // namespace

BENCHMARK_MAIN();
