// The local clean-up worker beside the engine it drives, on the generated
// model: after one warm-up each, the same requests of 20, 60 and 150 words
// go through `LocalCleanup::clean_within` (a job posted to the clean-up
// thread, its reply awaited under the 5 s budget) and straight to an
// engine of its own, alternately, in one run. "overhead_ms" is the worker's
// cost per clean beyond the engine's; "budget_share" is the share of the
// worker's cleans that ran out of the budget.
#include "cleanup/local/local_cleanup.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cleanup_model.hpp"
#include "quorvane_llm/llama_engine.hpp"

namespace {

using Steady = std::chrono::steady_clock;
using quorvane::cleanup::local::LocalCleanup;

using quorvane::bench::transcript;

const std::filesystem::path& model() {
    return quorvane::bench::cleanup_model();
}

double ms_since(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

void BM_worker_beside_engine(benchmark::State& state) {
    quorvane_llm::LlamaEngine::silence_logs();
    // Both sides open the model as the worker's own opener does.
    auto engine = quorvane_llm::LlamaEngine::open(model(), 4, true);
    if (!engine || !engine->warm(std::nullopt)) {
        state.SkipWithError("the engine did not open");
        return;
    }
    LocalCleanup local(model());
    local.warm(std::nullopt);
    // The warm-up is posted; one clean waits for it to finish loading.
    (void)local.clean_within("warm", std::nullopt, std::chrono::minutes(2));

    const std::string text = transcript(static_cast<int>(state.range(0)));
    double worker_ms = 0, engine_ms = 0;
    std::int64_t cleans = 0, budget_hits = 0;
    for (auto _ : state) {
        auto start = Steady::now();
        auto through_worker = local.clean_within(text, std::nullopt, local.budget());
        worker_ms += ms_since(start);
        if (!through_worker &&
            through_worker.error().code == quorvane::cleanup::CleanupError::Code::Timeout)
            ++budget_hits;
        start = Steady::now();
        auto direct = engine->clean(text, std::nullopt, Steady::now() + local.budget());
        engine_ms += ms_since(start);
        benchmark::DoNotOptimize(through_worker);
        benchmark::DoNotOptimize(direct);
        ++cleans;
    }
    const double n = static_cast<double>(cleans);
    state.counters["worker_ms"] = worker_ms / n;
    state.counters["engine_ms"] = engine_ms / n;
    state.counters["overhead_ms"] = (worker_ms - engine_ms) / n;
    state.counters["budget_share"] = static_cast<double>(budget_hits) / n;
    local.close();
    local.wait_closed(Steady::now() + std::chrono::seconds(30));
}

BENCHMARK(BM_worker_beside_engine)
    ->Arg(20)
    ->Arg(60)
    ->Arg(150)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
