// Compaction and snapshot adoption of whole notebooks over the in-memory
// relay. For each size (50,000 and 100,000 notes by default; texts from 300 B
// to 50 KB, most of them short), a notebook with sync installed imports the
// notes (every note an op), its passes push the ops and read them back, and
// then, each timed on the clock:
//   - Engine::compact: the snapshot built from the stored records;
//   - sealing: the snapshot encoded and sealed in chunks with its manifest;
//   - compact_once: the whole compaction as the sync client runs it, the
//     notebook's writer taken in turns (check, build and seal; then record
//     the acceptance), with the time spent in the relay's upload calls, made
//     without the writer;
//   - download: the relay's snapshot fetched, checked and opened;
//   - bootstrap_with_tail: the snapshot adopted by a fresh notebook.
// The longest writer hold is the longer of compact_once's longest turn and
// the bootstrap (one write). Beside them, in the same run, the
// whole-notebook export of the same notebook (portable::export_notebook), the
// nearest whole-notebook serialisation.
//
//   bench_sync_snapshot [sizes=50000,100000]
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "dto/entry.hpp"
#include "fake_relay.hpp"
#include "portable/commands.hpp"
#include "portable/document.hpp"
#include "portable/export_notebook.hpp"
#include "portable/files.hpp"
#include "quorvane_storage/setup.hpp"
#include "quorvane_sync/engine.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/relay/snapshot_download.hpp"
#include "quorvane_sync/relay/snapshot_upload.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync/engine.hpp"

#include "bench_checks.hpp"
#include "note_texts.hpp"

using Clock = std::chrono::steady_clock;
namespace portable = quorvane::portable;
namespace relay = quorvane_sync::relay;
namespace engine = quorvane_sync::engine;

namespace {

using quorvane::bench::id_of;
using quorvane::bench::must;
using quorvane::bench::note_text;

constexpr const char* kBenchAccount = "6F1C2B3A-0000-4000-8000-0000000000B7";
const quorvane_storage::domain::Timestamp kNow{std::chrono::milliseconds{1'783'762'600'000}};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string document(std::size_t entries, std::size_t& text_bytes) {
    portable::ExportDocument doc;
    doc.exported_at = "2026-01-01T00:00:00.000Z";
    quorvane::bench::NoteRng rng{2026};
    text_bytes = 0;
    for (std::size_t i = 0; i < entries; ++i) {
        quorvane::dto::EntryDto entry;
        entry.id = id_of(i);
        entry.text = note_text(rng, i);
        text_bytes += entry.text.size();
        entry.created_at = "2026-01-01T00:00:00.000Z";
        entry.updated_at = "2026-01-02T00:00:00.000Z";
        doc.entries.push_back(quorvane::dto::to_json(entry));
    }
    return must(portable::serialize(doc), "serialize");
}

// The in-memory relay with the time spent in the upload calls.
class TimedUpload final : public relay::SyncRelay {
public:
    explicit TimedUpload(const relay::SyncRelay& inner) : inner_(inner) {}
    mutable double upload_seconds = 0;

    template <class Call>
    auto timed(Call&& call) const {
        const auto start = Clock::now();
        auto out = call();
        upload_seconds += seconds_since(start);
        return out;
    }
    relay::RelayResult<std::uint64_t> push(const relay::PushRequest& r) const override { return inner_.push(r); }
    relay::RelayResult<relay::PullResponse> pull(const relay::PullRequest& r) const override { return inner_.pull(r); }
    relay::RelayResult<std::vector<relay::StagedChunk>> staged_snapshot_chunks(std::uint64_t g) const override {
        return timed([&] { return inner_.staged_snapshot_chunks(g); });
    }
    relay::RelayResult<void> put_snapshot_chunk(std::uint64_t g, const relay::SealedSnapshotChunk& c) const override {
        return timed([&] { return inner_.put_snapshot_chunk(g, c); });
    }
    relay::RelayResult<std::uint64_t> commit_snapshot(const relay::CommitSnapshotRequest& r) const override {
        return timed([&] { return inner_.commit_snapshot(r); });
    }
    relay::RelayResult<std::optional<relay::RelayManifest>> fetch_snapshot_manifest() const override {
        return inner_.fetch_snapshot_manifest();
    }
    relay::RelayResult<relay::SealedSnapshotChunk> fetch_snapshot_chunk(std::uint64_t g, std::uint32_t i) const override {
        return inner_.fetch_snapshot_chunk(g, i);
    }
    relay::RelayResult<std::optional<relay::SealedKeyset>> fetch_keyset() const override { return inner_.fetch_keyset(); }
    relay::RelayResult<std::uint64_t> put_keyset(const relay::SealedKeyset& k, std::uint64_t g) const override {
        return inner_.put_keyset(k, g);
    }
    relay::RelayResult<relay::RelayDeviceId> register_device(std::span<const std::uint8_t> l) const override {
        return inner_.register_device(l);
    }
    relay::RelayResult<std::vector<relay::RelayDevice>> devices() const override { return inner_.devices(); }
    relay::RelayResult<bool> remove_device(const relay::RelayDeviceId& d) const override {
        return inner_.remove_device(d);
    }
    relay::RelayResult<relay::RelayState> state() const override { return inner_.state(); }
    relay::RelayResult<void> post_event(std::span<const std::uint8_t> e) const override { return inner_.post_event(e); }
    relay::RelayResult<std::vector<relay::Bytes>> events() const override { return inner_.events(); }

private:
    const relay::SyncRelay& inner_;
};

struct Figures {
    std::size_t notes = 0;
    double text_mb = 0;
    double import_s = 0;
    double push_s = 0;
    double compact_s = 0;
    double seal_s = 0;
    double compact_once_s = 0;
    double longest_turn_s = 0;  // of compact_once at the writer
    std::vector<double> turns_s;
    double upload_s = 0;
    double download_s = 0;
    double bootstrap_s = 0;
    double export_s = 0;
    std::size_t records = 0;
    double snapshot_mb = 0;
    std::uint32_t chunks = 0;
};

Figures run(const std::filesystem::path& dir, std::size_t notes) {
    Figures f;
    f.notes = notes;
    std::filesystem::create_directories(dir);
    std::size_t text_bytes = 0;
    const auto document_path = dir / "notes.quorvane.json";
    std::ofstream(document_path, std::ios::binary) << document(notes, text_bytes);
    f.text_mb = static_cast<double>(text_bytes) / 1e6;

    std::array<std::uint8_t, 32> key_bytes{};
    for (std::size_t i = 0; i < key_bytes.size(); ++i) key_bytes[i] = static_cast<std::uint8_t>(i + 7);
    const auto key = quorvane_sync::AccountKey::of(key_bytes);
    quorvane::testing::ManualClock clock;
    quorvane::testing::RelayLimits limits;
    limits.quota_bytes = 1ull << 40;
    limits.quota_ops = 100'000'000;
    limits.compact_at = 1'000;
    limits.pull_byte_budget = 64ull << 20;
    quorvane::testing::FakeRelay fake(clock.source(), limits);
    const auto account = fake.account(kBenchAccount);
    const TimedUpload timed(account);

    auto notebook = must(quorvane::state::NotebookState::open(dir / "quorvane.db"), "open");
    quorvane::state::IdentityInstaller installer("0B7C1D2E-3F40-4A51-8B62-9C7D8E9FA0B1");
    must(notebook->with_engine_slot([&](quorvane::sync::EngineSlot& slot, quorvane_storage::Connection& writer) {
        return notebook->install_on_slot(slot, writer, installer);
    }),
         "install sync");
    const auto import_start = Clock::now();
    (void)must(portable::import_taken_text(*notebook, must(portable::read_import(document_path), "read"), false),
               "import");
    f.import_s = seconds_since(import_start);

    const auto drove = notebook->with_sync_drive([&](quorvane::sync::Engine& slot, quorvane_storage::Connection& writer) {
        engine::Engine& lib = *slot.library_engine();
        lib.session()->set(quorvane_sync::backup::Session::signed_in(*quorvane_sync::AccountId::parse(kBenchAccount),
                                                                      "apple", std::nullopt));
        relay::PassOptions options;
        options.label = "bench";
        options.batch = 1'024;
        options.page = 4'096;
        const auto push_start = Clock::now();
        const auto device = must(relay::register_this_device_at(lib, writer, account, key, "bench", kNow), "register");
        for (int pass = 0;; ++pass) {
            const auto outcome = must(relay::sync_once(lib, writer, account, key, device, kNow, options), "pass");
            if (!outcome.more && outcome.waiting == 0) break;
            if (pass > 10'000) {
                std::fprintf(stderr, "the passes never caught up\n");
                std::exit(1);
            }
        }
        f.push_s = seconds_since(push_start);

        return fake.head(kBenchAccount);
    });
    if (!drove) {
        std::fprintf(stderr, "no sync engine\n");
        std::exit(1);
    }
    const std::uint64_t position = *drove;

    // The pieces alone (both only read), each in a turn of its own.
    (void)notebook->with_sync_drive([&](quorvane::sync::Engine& slot, quorvane_storage::Connection& writer) {
        auto start = Clock::now();
        const auto built = must(slot.library_engine()->compact(writer, position, position), "Engine::compact");
        f.compact_s = seconds_since(start);
        f.records = built.snapshot.state.records.size();
        start = Clock::now();
        const auto sealed = must(relay::seal_snapshot_chunked(key, built.snapshot, limits.snapshot_chunk_bytes), "seal");
        f.seal_s = seconds_since(start);
        f.snapshot_mb = static_cast<double>(sealed.total) / 1e6;
        f.chunks = sealed.count;
        return 0;
    });
    ::malloc_trim(0);

    // The whole run as the sync client does it: the writer taken in turns.
    const relay::WriterTurn turn = [&](const relay::WriterStep& step) {
        return notebook
            ->with_sync_drive([&](quorvane::sync::Engine& slot, quorvane_storage::Connection& writer) {
                const auto start = Clock::now();
                step(*slot.library_engine(), writer);
                f.turns_s.push_back(seconds_since(start));
                f.longest_turn_s = std::max(f.longest_turn_s, f.turns_s.back());
                return true;
            })
            .has_value();
    };
    auto start = Clock::now();
    (void)must(relay::compact_once(turn, timed, key), "compact_once");
    f.compact_once_s = seconds_since(start);
    f.upload_s = timed.upload_seconds;
    ::malloc_trim(0);

    const auto fresh_path = dir / "fresh.db";
    auto fresh_conn = must(quorvane_storage::setup::open(fresh_path.string(), quorvane_storage::setup::Role::Writer),
                           "open a fresh notebook");
    must(quorvane_sync::store::schema::create(fresh_conn), "sync tables");
    auto cell = std::make_shared<quorvane_sync::backup::SessionCell>();
    auto fresh = must(engine::Engine::install_with(fresh_conn, "0B7C1D2E-3F40-4A51-8B62-9C7D8E9FA0B2", cell),
                      "install");
    start = Clock::now();
    const auto downloaded = must(relay::download_snapshot(account, key, 0), "download");
    f.download_s = seconds_since(start);
    if (!downloaded) {
        std::fprintf(stderr, "the relay holds no snapshot\n");
        std::exit(1);
    }
    const std::vector<std::vector<quorvane_sync::Op>> no_tail;
    start = Clock::now();
    (void)must(fresh.bootstrap_with_tail(fresh_conn, kNow, *downloaded, no_tail,
                                         relay::Cursor{downloaded->generation, downloaded->watermark}.to_token()),
               "bootstrap_with_tail");
    f.bootstrap_s = seconds_since(start);

    start = Clock::now();
    (void)must(portable::export_notebook(*notebook, dir / "export.quorvane.json", "2026-01-03T00:00:00.000Z"),
               "export");
    f.export_s = seconds_since(start);
    return f;
}

std::vector<std::size_t> sizes_of(const char* arg) {
    std::vector<std::size_t> sizes;
    std::stringstream list(arg);
    std::string item;
    while (std::getline(list, item, ',')) sizes.push_back(std::strtoul(item.c_str(), nullptr, 10));
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    const auto sizes = sizes_of(argc > 1 ? argv[1] : "50000,100000");
    const auto root = std::filesystem::temp_directory_path() / ("qv-bench-snapshot-" + std::to_string(::getpid()));
    struct Cleanup {
        std::filesystem::path root;
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        }
    } cleanup{root};

    double longest_hold_at_largest = 0;
    for (const auto notes : sizes) {
        const Figures f = run(root / std::to_string(notes), notes);
        std::error_code ignored;
        std::filesystem::remove_all(root / std::to_string(notes), ignored);
        const double hold = std::max(f.longest_turn_s, f.bootstrap_s);
        longest_hold_at_largest = hold;
        std::printf("%zu notes, %.1f MB of text; snapshot %zu records, %.1f MB in %u chunks\n", f.notes, f.text_mb,
                    f.records, f.snapshot_mb, f.chunks);
        std::printf("  import with sync %.2f s, passes pushing and reading back %.2f s (set-up)\n", f.import_s,
                    f.push_s);
        std::printf("  Engine::compact       %7.3f s\n", f.compact_s);
        std::printf("  sealing               %7.3f s\n", f.seal_s);
        std::printf("  compact_once          %7.3f s (upload calls %.3f s without the writer; its longest turn "
                    "at the writer %.3f s)\n",
                    f.compact_once_s, f.upload_s, f.longest_turn_s);
        std::string turns;
        for (const double t : f.turns_s) turns += (turns.empty() ? "" : ", ") + std::to_string(t).substr(0, 5);
        std::printf("    writer turns: %s s (admission; check, build and seal; record)\n", turns.c_str());
        std::printf("  download              %7.3f s\n", f.download_s);
        std::printf("  bootstrap_with_tail   %7.3f s\n", f.bootstrap_s);
        std::printf("  longest writer hold   %7.3f s\n", hold);
        std::printf("  export (reference)    %7.3f s   compact_once / export = %.2fx\n", f.export_s,
                    f.export_s > 0 ? f.compact_once_s / f.export_s : 0);
    }
    std::printf("longest writer hold at the largest size: %.3f s (%s 1 s)\n", longest_hold_at_largest,
                longest_hold_at_largest > 1.0 ? "above" : "within");
    return 0;
}
