/*
 * Brings the notebook's stored vectors up to the active pack's version on a detached thread and
 * reports progress as events. A pack switch starts a sweep outright, while launch first checks
 * that one is owed. Each sweep claims the PackStore's `running` flag, takes a new generation
 * number, then reads, embeds and writes page by page until the entries end or a newer generation
 * appears.
 */
#include "ask/reembed.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <quorvane_storage/entry_vector.hpp>
#include <quorvane_storage/write.hpp>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "ask/keyword_only.hpp"
#include "ask/notebook_pages.hpp"
#include "offload/pool.hpp"
#include "shell/windows/app.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::ask {

namespace {

using models::SearchPack;
using quorvane_storage::Connection;
using quorvane_storage::domain::Uuid;

// The pause between attempts to claim `running`, and so also roughly how long a waiting sweep
// takes to notice a pack switch.
constexpr auto kClaimWait = std::chrono::milliseconds(50);

// Counts calls to start_reembed, including those that start no thread; launch sweeps are not
// counted.
std::atomic<std::uint64_t> started{0};

SearchPack pack_of(bool multilingual) {
    return multilingual ? SearchPack::Multilingual : SearchPack::English;
}

// The text is kept beside its vector so the later write can check that the row still holds what
// was embedded.
struct Embedded {
    Uuid id;
    std::string text;
    std::vector<float> vector;
};

// The notifier a sweep thread uses: the app handle when there is one (it
// outlives the set-up), else the events of the call that started it.
SweepNotifier notifier_for(dispatch::Services app, SearchPack pack) {
    std::weak_ptr<shell::AppHandle> handle = app.states.get<shell::AppHandle>();
    if (handle.lock()) {
        return [handle, pack](bool running) {
            if (auto live = handle.lock())
                emit_reembed({live->states(), live->events()}, pack, running);
        };
    }
    return [app, pack](bool running) { emit_reembed(app, pack, running); };
}

// Runs `body` on a detached thread that holds its own pointers to the ask state and the notebook,
// so the references passed to `body` stay valid until it returns. Does nothing if either is
// unregistered or there is no pack store.
template <class Body>
void on_sweep_thread(dispatch::Services app, Body body) {
    auto ask = app.states.get<AskState>();
    auto notebook = app.states.get<state::NotebookState>();
    if (!ask || !ask->packs || !notebook) return;
    try {
        std::thread([ask, notebook, body = std::move(body)] {
            offload::name_this_thread("quorvane-reembed");
            body(*ask, *notebook);
        }).detach();
    } catch (const std::system_error&) {
        // Without the thread the owed vectors wait for the next launch.
    }
}

}  // namespace

std::uint64_t reembeds_started() {
    return started.load();
}

void start_reembed(dispatch::Services app, SearchPack pack) {
    started.fetch_add(1);
    auto notify = notifier_for(app, pack);
    on_sweep_thread(app, [pack, notify](AskState& ask, state::NotebookState& notebook) {
        run_sweep(ask, notebook, pack == SearchPack::Multilingual, notify);
    });
}

void resume_reembed(dispatch::Services app) {
    auto packs = app.states.get<models::PackStore>();
    if (!packs) return;
    auto notify = notifier_for(app, packs->active());
    on_sweep_thread(app, [notify](AskState& ask, state::NotebookState& notebook) {
        sweep_at_launch(ask, notebook, notify);
    });
}

void emit_reembed(dispatch::Services app, SearchPack pack, bool running) {
    nlohmann::ordered_json payload;
    payload["pack"] = std::string(models::word_of(pack));
    payload["running"] = running;
    // Both counts stay 0 when no pack store is registered.
    std::uint32_t done = 0, total = 0;
    if (auto packs = app.states.get<models::PackStore>()) {
        done = packs->done.load();
        total = packs->total.load();
    }
    payload["done"] = done;
    payload["total"] = total;
    try {
        app.events.emit("ask:reembed", dispatch::EventTarget::all(), payload);
    } catch (...) {
        // A window that cannot be told misses one progress step.
    }
}

void sweep_at_launch(AskState& ask, state::NotebookState& notebook, const SweepNotifier& notify) {
    if (!ask.packs) return;
    const bool multilingual = ask.packs->active() == SearchPack::Multilingual;
    // The version must be the active pack's, or current vectors would look outdated and start a
    // needless sweep.
    if (ask.owes_a_sweep(notebook, multilingual ? kMultilingualVersion : kEnglishVersion))
        run_sweep(ask, notebook, multilingual, notify);
}

void run_sweep(AskState& ask, state::NotebookState& notebook, bool multilingual,
               const SweepNotifier& notify) {
    if (!ask.packs) return;
    models::PackStore& packs = *ask.packs;
    const SearchPack pack = pack_of(multilingual);
    const std::string version = multilingual ? kMultilingualVersion : kEnglishVersion;

    std::uint32_t owed = 0;
    for (;;) {
        // Checked on each attempt, so a sweep waiting for a pack that is no longer active gives
        // up.
        if (packs.active() != pack) return;
        if (!packs.running.load(std::memory_order_acquire)) {
            // Counting happens before the claim, so `running` is not held during it. If another
            // sweep takes the flag meanwhile, the count is thrown away and made again.
            owed = ask.pending_count(notebook, version);
            if (!packs.running.exchange(true, std::memory_order_acq_rel)) break;
        }
        std::this_thread::sleep_for(kClaimWait);
    }
    packs.done.store(0);
    packs.total.store(owed);
    // fetch_add returns the old value: from 4, this sweep becomes generation 5, and any later
    // increment makes `superseded` true.
    const std::uint32_t generation = packs.generation.fetch_add(1, std::memory_order_acq_rel) + 1;
    const auto superseded = [&] {
        return packs.generation.load(std::memory_order_acquire) != generation;
    };
    // Each return from here on must go through this, or later sweeps would wait on `running`.
    const auto release = [&] { packs.running.store(false, std::memory_order_release); };

    // The pack may have switched between the check in the loop and the claim.
    if (packs.active() != pack) return release();
    notify(true);
    auto models = ask.loaded();
    if (!models) {
        release();
        return notify(false);
    }
    // The loaded models can belong to the other pack; writing their vectors under `version` would
    // mislabel them.
    if ((*models)->multilingual != multilingual) return release();

    const auto& embedder = *(*models)->embedder;
    NotebookPages pages;
    std::uint32_t written = 0;
    // Tested between pages only, so a page already begun is still embedded and written.
    while (!superseded()) {
        auto page = notebook.with_conn([&](Connection& conn) { return pages.next(conn); });
        if (!page || page->empty()) break;
        std::vector<Embedded> kept;
        for (const auto& entry : *page) {
            if (is_current(entry, version) || entry.text.empty()) continue;
            // Embedding runs outside with_conn, which leaves the connection free for other work
            // during the slow part.
            auto vector = embedder.embed(entry.text, true);
            if (vector) kept.push_back({entry.id, entry.text, std::move(*vector)});
        }
        if (!kept.empty()) {
            // One transaction a page; a row that fails is simply not counted.
            auto landed = notebook.with_conn([&](Connection& conn) {
                return quorvane_storage::write(
                    conn, [&](Connection& c) -> quorvane_storage::StorageResult<std::uint32_t> {
                        std::uint32_t rows = 0;
                        for (const auto& e : kept) {
                            auto wrote = quorvane_storage::entry_vector::write_if_text(
                                c, e.id, e.text, e.vector, version);
                            // A row whose text changed since it was read is not written or
                            // counted, so `done` can end below `total`.
                            if (wrote && *wrote) ++rows;
                        }
                        return rows;
                    });
            });
            if (landed) written += *landed;
            packs.done.store(written);
            notify(true);
        }
    }
    // The flag is freed before the last notice so that a waiting sweep can claim it. A superseded
    // sweep stays silent, leaving the closing notice to the newer one.
    release();
    if (!superseded()) notify(false);
}

}  // namespace quorvane::ask
