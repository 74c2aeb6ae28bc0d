/*
 * Serves the clean-up jobs one after another on a single thread, opening the engine at the first
 * job that needs it and keeping it for those that follow. The engine is a local of `serve`, so it
 * needs no lock. A clean's result or error goes back through the job's own reply.
 */
#include "cleanup/local/worker_thread.hpp"

#include <chrono>
#include <type_traits>

#include "offload/pool.hpp"

namespace quorvane::cleanup::local {

namespace {

// The view borrows from `prompt`, so it is valid only while the job lives.
std::optional<std::string_view> view(const std::optional<std::string>& prompt) {
    if (!prompt) return std::nullopt;
    return std::string_view(*prompt);
}

}  // namespace

void serve(offload::Channel<Job>::Receiver jobs, std::filesystem::path model,
           std::shared_ptr<const Opener> opener, std::unique_ptr<stt::EngineThreads::Guard> alive) {
    offload::name_this_thread("quorvane-cleanup");
    EngineBox engine;
    // A failed opening leaves no engine, and the next job tries again.
    auto ensure_engine = [&]() -> std::optional<CleanupError> {
        if (engine) return std::nullopt;
        if (!opener) return CleanupError{CleanupError::Code::Unsupported, {}};
        auto opened = open_logged(*opener, model);
        if (!opened) return std::move(opened).error();
        engine = std::move(*opened);
        return std::nullopt;
    };
    while (auto job = jobs.recv()) {
        std::visit(
            [&](auto& work) {
                using Work = std::decay_t<decltype(work)>;
                if constexpr (std::is_same_v<Work, WarmJob>) {
                    // Nobody waits for a warm-up, so its errors are dropped here; a later clean
                    // meets and reports them itself.
                    if (!ensure_engine()) (void)engine->warm(view(work.prompt));
                } else {
                    // The opening comes before the look at the deadline because it can use up the
                    // budget: 300 ms of opening against 50 ms ends as a timeout.
                    if (auto failed = ensure_engine()) {
                        work.reply.send(quorvane_support::fail(std::move(*failed)));
                    } else if (std::chrono::steady_clock::now() < work.deadline) {
                        work.reply.send(engine->clean(work.text, view(work.prompt), work.deadline));
                    } else {
                        work.reply.send(quorvane_support::fail(CleanupError::timeout()));
                    }
                }
            },
            *job);
    }
    // Freed before the thread is counted out, so that whoever waits for the count finds the engine
    // gone.
    engine.reset();
    alive.reset();
}

}  // namespace quorvane::cleanup::local
