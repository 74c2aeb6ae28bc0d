/*
 * Keeps at most one engine worker in a shared slot, starts it on demand and drops it when it is
 * replaced, idle, invalidated or closed. Decodes and keep passes take the gate first, then get a
 * job sender from worker_tx and wait for the reply with the gate still held. Each new worker gets
 * a reaper thread that compares the last use with an idle limit. Reap locks the last use before
 * the slot, so code that nests the two the other way round must hold the gate.
 */
#include "stt/stt_state.hpp"

#include <limits>
#include <thread>

#include "diag/log.hpp"
#include "models/stt_models.hpp"
#include "offload/pool.hpp"
#include "stt/speech_cpu.hpp"
#include "stt/worker_loop.hpp"

namespace quorvane::stt {

namespace {

using quorvane_stt::catalogue::SttModel;

Instant later(std::optional<Instant> at, Instant now) {
    return at && *at > now ? *at : now;
}

}  // namespace

Dictating::Dictating(std::shared_ptr<Kept> kept, std::shared_ptr<LastUse> last_use,
                     std::function<Instant()> clock)
    : kept_(std::move(kept)), last_use_(std::move(last_use)), clock_(std::move(clock)) {
    kept_->dictating.fetch_add(1);
}

Dictating::~Dictating() {
    if (!kept_) return;  // moved from
    {
        // The idle period restarts before the count drops: in the other order a reaper could see
        // no dictation together with the old last use and unload the kept model at once.
        std::lock_guard lock(last_use_->mutex);
        if (last_use_->at) last_use_->at = later(last_use_->at, clock_());
    }
    kept_->dictating.fetch_sub(1);
}

SttState::SttState(std::filesystem::path models, MemoryProbe memory, CpuProbe cpu)
    : SttState(std::move(models), Options{std::move(memory), std::move(cpu), {}, {}}) {}

SttState::SttState(std::filesystem::path models, Options options)
    : models_(std::move(models)),
      memory_(options.memory ? std::move(options.memory)
                             : MemoryProbe(&stt_models::available_memory)),
      cpu_(options.cpu ? std::move(options.cpu) : CpuProbe(&speech_cpu::probe)),
      opener_(options.opener ? std::move(options.opener) : Opener(&engine::open_file)),
      clock_(options.clock ? std::move(options.clock)
                           : Clock([] { return std::chrono::steady_clock::now(); })),
      reaper_period_(options.reaper_period),
      every_model_installed_(options.every_model_installed) {}

SttState::~SttState() {
    close();
}

// The caller must hold the gate, as begin_decode and keep do: the branch for a matching key locks
// the last use inside the slot lock, the reverse of reap, and only the gate keeps the two apart.
JobSender SttState::worker_tx(const SttModel& model) {
    std::unique_lock slot(slot_->mutex);
    if (closed_.load()) return offload::Channel<Job>::make().sender;
    if (slot_->worker && slot_->worker->key == model.key) {
        {
            std::lock_guard use(last_use_->mutex);
            last_use_->at = clock_();
        }
        return slot_->worker->jobs;
    }
    slot_->worker.reset();
    auto [sender, receiver] = offload::Channel<Job>::make();
    auto load_failed = std::make_shared<std::atomic<bool>>(false);
    WorkerSetup setup{std::move(receiver),
                      std::string(model.key),
                      model.engine == quorvane_stt::catalogue::Engine::Parakeet,
                      model.no_text_context,
                      models_ / std::string(model.file),
                      cpu_,
                      opener_,
                      load_failed,
                      every_model_installed_};
    // Counted before the thread starts, so that wait_closed also waits for a worker that has not
    // begun to run.
    auto guard = std::make_shared<EngineThreads::Guard>(threads_);
    try {
        std::thread([setup = std::move(setup), guard = std::move(guard)]() mutable {
            offload::name_this_thread("quorvane-stt-" + setup.key);
            run_worker(std::move(setup));
            // The engine is freed inside run_worker, before the thread counts out.
        }).detach();
    } catch (const std::system_error&) {
        // Not reported: the receiver went with the closure, so sends fail.
    }
    // The slot's worker keeps this token alive and the reaper holds it weakly, so dropping the
    // worker is what ends its reaper.
    auto alive = std::make_shared<int>(0);
    slot_->worker = Worker{sender, std::string(model.key), alive, load_failed};
    slot.unlock();
    {
        std::lock_guard use(last_use_->mutex);
        last_use_->at = clock_();
    }
    start_reaper(alive);
    return sender;
}

// With the default period of 15000 ms the step is 500 ms, so a check follows 30 sleeps; a period
// of 200 ms is slept in one step. The thread is detached and can outlive the state, so it captures
// copies and shared pointers, not this.
void SttState::start_reaper(std::weak_ptr<int> alive) {
    try {
        std::thread([alive = std::move(alive), slot = slot_, last_use = last_use_, gate = gate_,
                     kept = kept_, clock = clock_, period = reaper_period_] {
            offload::name_this_thread("quorvane-stt-reaper");
            // Sleeps in short steps so that a dropped worker's reaper ends soon.
            const auto step =
                std::min<std::chrono::milliseconds>(period, std::chrono::milliseconds(500));
            for (;;) {
                for (auto slept = std::chrono::milliseconds(0); slept < period; slept += step) {
                    std::this_thread::sleep_for(step);
                    if (alive.expired()) return;
                }
                if (reap(*slot, *last_use, gate, *kept, clock()) != 1) return;
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a reaper the engine only leaves with its worker.
    }
}

std::pair<Gate::Permit, JobSender> SttState::begin_decode(const SttModel& model) {
    auto permit = Gate::acquire(gate_);
    return {std::move(permit), worker_tx(model)};
}

void SttState::keep(const SttModel* model, std::uint64_t generation) {
    auto permit = Gate::acquire(gate_);
    // Checked after the wait for the gate, since a newer request can arrive during that wait and
    // this pass would then undo it.
    if (generation_.load() != generation) return;
    std::optional<std::string> previous;
    {
        std::lock_guard lock(kept_->key_mutex);
        previous = kept_->key;
        kept_->key = model ? std::optional<std::string>(std::string(model->key)) : std::nullopt;
    }
    if (model) {
        auto jobs = worker_tx(*model);
        auto [done, finished] = offload::Channel<int>::make();
        // Waiting for the reply holds the permit until the load is dealt with, so no decode starts
        // in between.
        if (jobs.send(LoadJob{std::move(done)})) (void)finished.recv();
        return;
    }
    std::lock_guard slot(slot_->mutex);
    if (previous && slot_->worker && slot_->worker->key == *previous) {
        slot_->worker.reset();
        std::lock_guard use(last_use_->mutex);
        last_use_->at.reset();
    }
}

std::uint64_t SttState::speech_memory() const {
    std::uint64_t loaded = 0;
    {
        std::lock_guard slot(slot_->mutex);
        if (slot_->worker && !slot_->worker->load_failed->load())
            if (const auto* model = quorvane_stt::catalogue::model_for(slot_->worker->key))
                loaded = model->bytes;
    }
    const auto probe = memory_();
    // Compared by subtraction because the sum could wrap: with 10 bytes loaded, a probe above the
    // maximum less 10 gives the maximum.
    return probe > std::numeric_limits<std::uint64_t>::max() - loaded
               ? std::numeric_limits<std::uint64_t>::max()
               : probe + loaded;
}

void SttState::invalidate_engine() {
    invalidations_.fetch_add(1);
    {
        std::lock_guard slot(slot_->mutex);
        slot_->worker.reset();
    }
    std::lock_guard use(last_use_->mutex);
    last_use_->at.reset();
}

void SttState::close() {
    std::optional<Worker> dropped;
    {
        std::lock_guard slot(slot_->mutex);
        // Set under the slot lock, so worker_tx either sees it or has already put its worker where
        // the next line takes it.
        closed_.store(true);
        dropped = std::move(slot_->worker);
        // A moved-from optional still holds a value, so the slot is not empty until this reset.
        slot_->worker.reset();
    }
    {
        std::lock_guard use(last_use_->mutex);
        last_use_->at.reset();
    }
    dropped.reset();
}

bool SttState::wait_closed(std::chrono::steady_clock::time_point deadline) {
    return threads_->wait(deadline);
}

Dictating SttState::dictating() {
    return Dictating(kept_, last_use_, clock_);
}

void SttState::set_mode(Loading mode) {
    const auto now = clock_();
    std::lock_guard use(last_use_->mutex);
    std::lock_guard lock(kept_->mode_mutex);
    const auto was = kept_->mode;
    kept_->mode = mode;
    // In Launch mode the kept model is not unloaded, so its last use may be hours old; without the
    // restart the first check after the switch could find it past the 600 s limit.
    if (was == Loading::Launch && mode == Loading::Dictate && last_use_->at)
        last_use_->at = later(last_use_->at, now);
}

Loading SttState::mode() const {
    std::lock_guard lock(kept_->mode_mutex);
    return kept_->mode;
}

std::optional<std::string> SttState::worker_key() const {
    std::lock_guard slot(slot_->mutex);
    if (!slot_->worker) return std::nullopt;
    return slot_->worker->key;
}

void SttState::set_wanted(Wanted wanted) {
    std::lock_guard lock(wanted_mutex_);
    wanted_ = std::move(wanted);
}

std::optional<Wanted> SttState::wanted() const {
    std::lock_guard lock(wanted_mutex_);
    return wanted_;
}

int SttState::reap_now() {
    return reap(*slot_, *last_use_, gate_, *kept_, clock_());
}

int reap(Slot& slot, LastUse& last_use, const std::shared_ptr<Gate>& gate, Kept& kept,
         Instant now) {
    using namespace std::chrono;
    const auto kept_key = kept.kept_key();
    std::lock_guard use(last_use.mutex);
    if (!last_use.at) return 0;
    // Tries and does not wait: the last-use lock is held here and the gate's holder may need it in
    // worker_tx, so waiting could deadlock. A busy gate means the engine may be in use, so
    // watching goes on.
    auto permit = Gate::try_acquire(gate);
    if (!permit) return 1;
    std::lock_guard held(slot.mutex);
    // After 90 idle seconds a worker that is not the kept one is dropped, while the kept one stays
    // until 600, or longer while Launch mode or a dictation lasts.
    auto limit = seconds(60);
    if (kept_key && slot.worker && slot.worker->key == *kept_key) {
        std::lock_guard mode(kept.mode_mutex);
        if (kept.mode == Loading::Launch || kept.dictating.load() != 0) return 1;
        limit = seconds(600);
    }
    // The time was read before the locks, so a use can be later than it and then counts as no idle
    // time. The cast cuts fractions: 59.9 s becomes 59 and stays under a limit of 60.
    const auto idle = *last_use.at > now ? seconds(0) : duration_cast<seconds>(now - *last_use.at);
    if (idle < limit) return 1;
    const auto* model =
        slot.worker ? quorvane_stt::catalogue::model_for(slot.worker->key) : nullptr;
    diag::info(
        "speech", "unloaded",
        {{"key", diag::Value::word(model ? diag::Word::trusted(model->key) : diag::Word("?"))},
         {"reason", diag::Value::word("idle")},
         {"idle_ms",
          diag::Value::millis(static_cast<std::uint64_t>(milliseconds(limit).count()))}});
    slot.worker.reset();
    last_use.at.reset();
    return 2;
}

// The permit lives until the return, so the gate covers the whole decode. The request's model must
// not be null.
DecodeResult transcribe_blocking(SttState& state, DecodeRequest request) {
    auto [permit, jobs] = state.begin_decode(*request.model);
    auto [reply, answer] = offload::Channel<DecodeResult>::make();
    DecodeJob job{std::move(reply), std::move(request.samples), std::move(request.vocabulary),
                  std::move(request.language)};
    if (!jobs.send(std::move(job)))
        return quorvane_support::fail(
            DecodeFailure{error::BridgeError::stt("the transcription thread is gone"), false});
    // Gives up this sender, so that the wait below does not keep the job channel open once the
    // slot lets its worker go.
    jobs.reset();
    auto got = answer.recv();
    if (!got)
        return quorvane_support::fail(DecodeFailure{
            error::BridgeError::stt("the transcription thread stopped mid-decode"), true});
    return std::move(*got);
}

}  // namespace quorvane::stt
