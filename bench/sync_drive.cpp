// The drive loop's passes pushing a large outbox: sync is turned on in the
// application's own way for a small notebook (the account's first device),
// then N notes (the sync benches' mixed texts, 300 B to 50 KB) are imported
// into it through the application's import, which queues an op for each,
// and the application's checked drive cycle (`sync_client::drive_checked`
// with the library's pass, as the drive loop runs it) is run pass after pass
// until one leaves nothing to push and nothing more to pull. The service
// fake serves from a child process, on loopback.
//
// While the passes run: a page writer saves a note every 3 ms through the
// engine (as the window does), a reader reads the notebook every millisecond
// and a prober takes the writer lock every millisecond and lets it go at
// once (writer_watch.hpp). Printed: the passes' count and time (the first
// one, which pushes the imported outbox, on its own), the longest the prober
// waited for the writer (the longest anyone else held it) and how much of it
// a page save's own save held, the longest page-write wait split into its
// wait for the writer lock and its own save, the longest read wait, each
// hold of a second or more, each with the pass it fell in and the named
// points passed then, and what was left in the outbox. Beside it, in the
// same run: the import's own time.
//
//   bench_sync_drive [notes=10000]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/write.hpp>
#include <quorvane_sync/store/outbox.hpp>

#include "quorvane_support/faults.hpp"

#include "auth/auth_state.hpp"
#include "auth/keyring.hpp"
#include "auth/tests/fake_api_clock.hpp"
#include "bench_run.hpp"
#include "drive_to_rest.hpp"
#include "note_texts.hpp"
#include "portable/commands.hpp"
#include "portable/export_notebook.hpp"
#include "portable/files.hpp"
#include "service_apart.hpp"
#include "shell/headless/headless_platform.hpp"
#include "state/notebook_state.hpp"
#include "sync/consent.hpp"
#include "sync_client/drive/cycle.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "sync_client/turning_on/enable.hpp"
#include "test_support/temp_folder.hpp"
#include "writer_watch.hpp"

namespace {

using namespace quorvane::bench::names;
using quorvane::bench::Driven;
using quorvane::bench::drive_to_rest;
using quorvane::bench::give_up;
using quorvane::bench::seconds_since;

constexpr std::uint32_t kMostFailures = 6;  // passes failed before the bench gives up

using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;

constexpr const char* kDriveAccount = "3A7E91C2-5B4D-4F08-9C6E-2D1B0A9F8E7D";
constexpr std::size_t kTurnedOnWith = 20;    // the notebook sync is turned on for

std::shared_ptr<state::NotebookState> open_notebook(const fs::path& path) {
    auto opened = state::NotebookState::open(path);
    if (!opened) give_up("open: " + opened.error().display());
    return std::move(*opened);
}

// `n` notes written straight into the notebook's rows, ids from `first`.
void write_notes(state::NotebookState& notebook, std::size_t first, std::size_t n) {
    quorvane::bench::NoteRng rng{first + 1};
    auto written = notebook.with_conn([&](state::Connection& conn) {
        return quorvane_storage::write(conn, [&](state::Connection& inside) -> quorvane_storage::StorageResult<void> {
            for (std::size_t i = first; i < first + n; ++i) {
                char id[48];
                std::snprintf(id, sizeof id, "5E2D7A90-1C3B-4E6F-8A2D-%012zu", i + 1);
                const Timestamp made(std::chrono::seconds(1'772'000'000 + static_cast<std::int64_t>(i)));
                auto entry = quorvane_storage::repository::Entry::make(*Uuid::parse(id),
                                                                       quorvane::bench::note_text(rng, i), made);
                if (auto up = quorvane_storage::repository::upsert(inside, entry); !up)
                    return quorvane_support::fail(up.error());
            }
            return {};
        });
    });
    if (!written) give_up("write the notes");
}

// Signed in at the fake with the session it issued, consent given.
std::shared_ptr<auth::AuthState> signed_in(const quorvane::bench::ServedApart& served, state::NotebookState& notebook,
                                           quorvane::shell::headless::HeadlessPlatform& platform,
                                           auth::testing::FakeApiClock& clock, auth::Budgets& budgets) {
    auth::AuthSources sources{auth::AuthApi(auth::Endpoint{served.base, "linux"}, clock.clock(), budgets),
                              std::make_unique<auth::Keyring>(auth::Keyring::for_api_base(platform, served.base)),
                              auth::Owed::beside(notebook.path())};
    auto account = std::make_shared<auth::AuthState>(std::move(sources));
    account->install_session_cell(notebook.session());
    auth::TokenPair pair;
    pair.access_token = served.access;
    pair.refresh_token = served.refresh;
    pair.session_id = served.session;
    pair.expires_in = 3600;
    pair.user_id = kDriveAccount;
    if (auto routed = account->route({auth::LoginOutcome::Session{{pair, "ada@example.com", "google"}}},
                                     {auth::Proof::Identity{"google", "id-token", std::nullopt}});
        !routed)
        give_up("sign-in: " + routed.error().display());
    if (!quorvane::sync::consent::grant(notebook.path())) give_up("consent");
    return account;
}

// An export document of `n` notes, made from a notebook of its own.
fs::path export_document(const fs::path& folder, std::size_t n) {
    const fs::path document = folder / "notes.quorvane.json";
    {
        auto plain = open_notebook(folder / "plain" / "quorvane.db");
        write_notes(*plain, kTurnedOnWith, n);
        if (!quorvane::portable::export_notebook(*plain, document, "2026-01-02T00:00:00.000Z")) give_up("export");
    }
    fs::remove_all(folder / "plain");
    return document;
}

std::uint64_t outbox_len(state::NotebookState& notebook) {
    auto len = notebook.with_reader([](state::Connection& conn) { return quorvane_sync::store::outbox::len(conn); });
    return len ? *len : 0;
}

void print(std::size_t notes, double imported_s, std::uint64_t queued, const Driven& driven,
           const quorvane::bench::WriterWatch& w, const fs::path& points_log, std::uint64_t left) {
    std::printf("drive cycles after importing %zu notes into a synced notebook\n", notes);
    std::printf("  import (with sync on)           %8.3f s  (%llu ops queued)\n", imported_s,
                static_cast<unsigned long long>(queued));
    std::printf("  passes to rest                  %8.3f s  (%u passes, %u failed; the first %.3f s)\n",
                driven.seconds, driven.passes, driven.failed, driven.first_s);
    quorvane::bench::print_watch(w, quorvane::bench::PointsLog(points_log), "pass");
    std::printf("  outbox left                     %8llu\n", static_cast<unsigned long long>(left));
}

}  // namespace

int main(int argc, char** argv) {
    quorvane::bench::name_run("bench_sync_drive");
    const std::size_t notes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10'000;
    quorvane::bench::ServedApart served = quorvane::bench::serve_apart(kDriveAccount);

    testing::TempFolder dir;
    quorvane::shell::headless::HeadlessPlatform platform;
    auth::testing::FakeApiClock clock;
    auth::Budgets budgets;
    std::shared_ptr<state::NotebookState> notebook = open_notebook(dir.path() / "quorvane.db");
    auto account = signed_in(served, *notebook, platform, clock, budgets);
    auto sync = std::make_shared<sync_client::SyncState>();
    sync->launch_memory().note_consent(std::string(kDriveAccount));
    write_notes(*notebook, 0, kTurnedOnWith);
    const sync_client::States three{notebook, sync, account};
    const auto turned = sync_client::enable_with(three, served.base);
    if (!turned) give_up("turning sync on: " + turned.error().display());
    if (turned->outcome != "first") give_up("turning sync on answered " + turned->outcome);

    const fs::path document = export_document(dir.path(), notes);
    auto text = quorvane::portable::read_import(document);
    if (!text) give_up("read the document");
    fs::remove(document);
    const auto import_began = Clock::now();
    if (auto imported = quorvane::portable::import_taken_text(*notebook, std::move(*text), false); !imported)
        give_up("import: " + imported.error().display());
    const double imported_s = seconds_since(import_began);
    const std::uint64_t queued = outbox_len(*notebook);

    quorvane::bench::WriterWatch watch;
    const fs::path points_log = dir.path() / "points.log";
    quorvane_support::faults::Plan listing;
    listing.log = points_log.string();
    quorvane::bench::Beside beside(*notebook, watch, "7D4C1B0A-9E8F-4A6B-8C5D-");
    quorvane_support::faults::arm(listing);
    watch.began.store(Clock::now());
    const Driven driven = drive_to_rest(three, served.base, watch, kMostFailures);
    if (driven.failed >= kMostFailures) give_up("the passes keep failing");
    beside.stop();
    quorvane_support::faults::disarm();
    const std::uint64_t left = outbox_len(*notebook);
    served.stop();
    print(notes, imported_s, queued, driven, watch, points_log, left);
    return 0;
}
