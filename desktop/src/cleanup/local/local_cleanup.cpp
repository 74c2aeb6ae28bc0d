/*
 * Hands clean-up jobs to one detached worker thread and waits for the replies, starting that
 * thread and an idle reaper on demand. The sender stored in the worker slot keeps the worker
 * alive: `unload`, `close` and the reaper let it go by dropping that sender, not by signalling the
 * thread. The slot, the last-use time and the thread count sit behind shared pointers because
 * detached threads can outlive this object.
 */
#include "cleanup/local/local_cleanup.hpp"

#include <system_error>
#include <thread>

#include "cleanup/local/worker_thread.hpp"
#include "offload/pool.hpp"
#include "quorvane_llm/prompt.hpp"
#include "stt/speech_cpu.hpp"

namespace quorvane::cleanup::local {

using quorvane_support::fail;

namespace {

bool blank(std::string_view text) {
    return quorvane_llm::trim_white_space(text).empty();
}

// Absent and blank instructions both become none, so the worker has one case to handle. The text
// is copied because the job can outlive the caller's view.
std::optional<std::string> kept(std::optional<std::string_view> instructions) {
    if (!instructions || blank(*instructions)) return std::nullopt;
    return std::string(*instructions);
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

}  // namespace

LocalCleanup::Options LocalCleanup::Options::standard() {
    Options options;
    options.opener = llama::opener();
    options.cpu = [] { return speech_cpu::probe(); };
    options.counter = llama::count_tokens;
    return options;
}

LocalCleanup::LocalCleanup(std::filesystem::path model_path)
    : LocalCleanup(std::move(model_path), Options::standard()) {}

LocalCleanup::LocalCleanup(std::filesystem::path model_path, Options options)
    : model_path_(std::move(model_path)),
      cpu_probe_(std::move(options.cpu)),
      counter_(std::move(options.counter)),
      clock_(options.clock ? std::move(options.clock)
                           : Clock([] { return std::chrono::steady_clock::now(); })),
      reaper_period_(options.reaper_period) {
    // Left null when there is no engine, which `refusal` tests first. Shared ownership lets the
    // worker thread keep the opener after this object is gone.
    if (options.opener) opener_ = std::make_shared<const Opener>(std::move(*options.opener));
}

// A state dropped without an exit still lets its worker finish and end.
LocalCleanup::~LocalCleanup() {
    close();
}

// Asked anew on each call. A probe that answers with an empty list counts as nothing missing, just
// like no answer.
std::optional<CleanupError> LocalCleanup::refusal() const {
    if (!opener_) return CleanupError{CleanupError::Code::Unsupported, {}};
    if (cpu_probe_) {
        if (auto missing = cpu_probe_(); missing && !missing->empty())
            return CleanupError{CleanupError::Code::CpuUnsupported, joined(*missing)};
    }
    return std::nullopt;
}

bool LocalCleanup::can_load() const {
    std::error_code ec;
    // The `error_code` overload makes an unreadable path count as no model instead of throwing.
    return !refusal() && std::filesystem::is_regular_file(model_path_, ec);
}

Cleaned LocalCleanup::clean_within(std::string_view text,
                                   std::optional<std::string_view> instructions,
                                   std::chrono::milliseconds budget) {
    // Taken first, so the processor check and starting the worker use up the budget too: with 5000
    // ms and 200 ms spent before the wait, the reply gets 4800 ms.
    const Instant deadline = std::chrono::steady_clock::now() + budget;
    if (blank(text)) return std::string();
    if (auto refused = refusal()) return fail(std::move(*refused));
    auto [reply, answer] = offload::Channel<Cleaned>::make();
    {
        // The inner scope drops this sender before the wait below. Held any longer, it would keep
        // the worker running after an `unload` for as long as this caller waits.
        auto worker = worker_tx();
        if (!worker) return fail(std::move(worker).error());
        const bool posted = worker->send(
            CleanJob{std::move(reply), std::string(text), kept(instructions), deadline});
        if (!posted) return fail(CleanupError::engine_error("the cleanup thread is gone"));
    }
    std::optional<Cleaned> got;
    switch (answer.recv_until(deadline, got)) {
        case offload::Channel<Cleaned>::Status::Received:
            return std::move(*got);
        case offload::Channel<Cleaned>::Status::TimedOut:
            return fail(CleanupError::timeout());
        case offload::Channel<Cleaned>::Status::Disconnected:
            // The reply sender was destroyed without sending an answer.
            break;
    }
    return fail(CleanupError::engine_error("the cleanup thread stopped"));
}

// There is no reply channel, so a refused or failed warm-up passes silently; a later clean reports
// its own error.
void LocalCleanup::warm(std::optional<std::string_view> instructions) {
    if (!can_load()) return;
    auto worker = worker_tx();
    if (worker) worker->send(WarmJob{kept(instructions)});
}

quorvane_support::Result<Worker, CleanupError> LocalCleanup::worker_tx() {
    std::unique_lock slot(worker_->mutex);
    // Checked under the slot's lock, which `close` also holds while it sets the flag and empties
    // the slot. Without that, a worker could start just after `close` and never be let go by it.
    if (closing_.load()) return fail(CleanupError::engine_error("the app is quitting"));
    {
        std::lock_guard use(last_use_->mutex);
        // Marked while the slot is still locked, so the reaper cannot judge the worker idle
        // between this mark and the copy of the sender.
        last_use_->at = clock_();
    }
    if (worker_->worker) return Worker(*worker_->worker);
    auto [jobs, receiver] = offload::Channel<Job>::make();
    try {
        // Counted before the thread runs; a thread that never starts drops
        // the count again with the function that held it.
        auto alive = std::make_unique<stt::EngineThreads::Guard>(engine_threads_);
        std::thread(serve, std::move(receiver), model_path_, opener_, std::move(alive)).detach();
    } catch (const std::system_error&) {
        // The receiver is gone with the thread, so posting reports it.
    }
    worker_->worker = jobs;
    slot.unlock();
    start_reaper();
    return jobs;
}

void LocalCleanup::start_reaper() {
    try {
        // Captures copies and shared pointers but not `this`, since the thread may still be asleep
        // when the object is destroyed.
        std::thread([slot = worker_, last_use = last_use_, clock = clock_,
                     period = reaper_period_] {
            offload::name_this_thread("quorvane-cleanup-reaper");
            // Sleeps before each check, so with the default 60 s period an idle worker goes
            // between ten and about eleven minutes after its last use.
            do {
                std::this_thread::sleep_for(period);
            } while (reap(*slot, *last_use, clock()) == Reaped::Watch);
        }).detach();
    } catch (const std::system_error&) {
        // Without a reaper the worker only goes with `unload` or `close`.
    }
}

void LocalCleanup::unload() {
    // Declared before the locks so that it is destroyed after both are released; dropping the
    // sender may end the worker's channel. Clearing the time below makes the reaper stop at its
    // next check.
    std::optional<Worker> released;
    {
        std::lock_guard slot(worker_->mutex);
        released.swap(worker_->worker);
    }
    std::lock_guard use(last_use_->mutex);
    last_use_->at.reset();
}

std::optional<std::size_t> LocalCleanup::count_tokens(std::string_view text) const {
    if (!counter_ || !can_load()) return std::nullopt;
    return counter_(model_path_, text);
}

// Does not block: posted jobs still run, and `wait_closed` does the waiting. A repeated call, such
// as the destructor's after an exit, finds the slot already empty.
void LocalCleanup::close() {
    std::optional<Worker> released;
    {
        std::lock_guard slot(worker_->mutex);
        closing_.store(true);
        released.swap(worker_->worker);
    }
    std::lock_guard use(last_use_->mutex);
    last_use_->at.reset();
}

bool LocalCleanup::wait_closed(std::chrono::steady_clock::time_point deadline) {
    return engine_threads_->wait(deadline);
}

}  // namespace quorvane::cleanup::local
