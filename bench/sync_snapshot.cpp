// Compaction and a join from a snapshot of whole notebooks over the
// in-memory relay, as the sync client runs them, with a page writer beside
// them. For each size (10,000 and 100,000 notes by default; texts from 300 B
// to 50 KB, most of them short), a notebook with sync installed imports the
// notes (every note an op) and its passes push the ops; then, each step
// timed on the clock with its peak memory (VmHWM, reset before the step,
// less the resident size before it, and less the resident size it settled at
// after it: the transient):
//   - compact_once: the refusals and the build read on the notebook's
//     reader, the seal and the upload with no lock, the writer taken for a
//     glance at the clock and for the record in slices; every writer turn
//     timed;
//   - the join: a fresh notebook's first pass downloads the snapshot and
//     adopts it in slices, lending the writer between them; every hold of
//     the writer timed between the lends;
//   - beside them, in the same run: portable::export_notebook of the same
//     notebook, and portable::apply of its notes into a notebook without sync.
// The join and the apply are also timed on their thread's processor clock,
// which a busy machine moves less than it moves the wall clock; beside the
// join, what the process wrote meanwhile (its write calls, temporary files
// included, and of them what was for the disk), which a busy disk makes slow.
// During compact_once (from its build on) and the join, a page writer saves
// a note through the window's road every 5 ms and records how long each
// save waited for its answer. The full-text index's levels (segments and
// pages on each) are printed after the import, after compact_once's saves
// and after the apply: a level that reaches 16 segments is merged whole in
// the commit of the save that brought the last one.
//
//   bench_sync_snapshot [sizes=10000,100000]
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "dto/entry.hpp"
#include "fake_relay.hpp"
#include "portable/apply.hpp"
#include "portable/commands.hpp"
#include "portable/document.hpp"
#include "portable/export_notebook.hpp"
#include "portable/files.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/setup.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/relay/snapshot_download.hpp"
#include "quorvane_sync/relay/snapshot_upload.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync/notebook_engine.hpp"

#include "bench_checks.hpp"
#include "index_levels.hpp"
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

// The calling thread's processor time, in seconds: on a shared machine it
// moves far less with the load than the clock does.
double thread_cpu_seconds() {
    timespec at{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
    return static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) / 1e9;
}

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

double status_mib(const char* field);

// The full-text index's levels, lowest first, each as its segment count and
// leaf pages ("3 segs 10768 p"; "merging 2 of" while a merge is under way).
std::string index_shape(quorvane_storage::Connection& conn) {
    const auto levels = must(quorvane_storage::detail::index_levels(conn), "read the index's levels");
    std::string out;
    for (std::size_t l = 0; l < levels.size(); ++l) {
        std::int64_t pages = 0;
        for (const auto& segment : levels[l].segments) pages += segment.pages;
        if (!out.empty()) out += ", ";
        out += "L" + std::to_string(l) + ": ";
        if (levels[l].merging > 0) out += "merging " + std::to_string(levels[l].merging) + " of ";
        out += std::to_string(levels[l].segments.size()) + " segs " + std::to_string(pages) + " p";
    }
    return out.empty() ? "empty" : out;
}

// The in-memory relay with the time spent in the upload calls, the sealed
// bytes put (the relay keeps them staged, then copies them into the
// committed snapshot: that memory is the relay's, not the device's), and the
// process's peak when the relay is first asked what it holds (the build and
// the seal's preparation done, nothing sent yet).
class TimedUpload final : public relay::SyncRelay {
public:
    explicit TimedUpload(const relay::SyncRelay& inner) : inner_(inner) {}
    mutable double upload_seconds = 0;
    mutable double put_mib = 0;
    mutable double peak_before_upload_mib = -1;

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
        if (peak_before_upload_mib < 0) peak_before_upload_mib = status_mib("VmHWM:");
        return timed([&] { return inner_.staged_snapshot_chunks(g); });
    }
    relay::RelayResult<void> put_snapshot_chunk(std::uint64_t g, const relay::SealedSnapshotChunk& c) const override {
        put_mib += static_cast<double>(c.bytes.size()) / (1024.0 * 1024.0);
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
    relay::RelayResult<relay::Removed> remove_device(const relay::RelayDeviceId& d) const override {
        return inner_.remove_device(d);
    }
    relay::RelayResult<relay::RelayState> state() const override { return inner_.state(); }
    relay::RelayResult<void> post_event(std::span<const std::uint8_t> e) const override { return inner_.post_event(e); }
    relay::RelayResult<std::vector<relay::Bytes>> events() const override { return inner_.events(); }

private:
    const relay::SyncRelay& inner_;
};

// The resident size now and the peak since the last reset, in MiB.
double status_mib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024.0;
    }
    return 0;
}
// What the process has written so far, in MiB: through write calls of any
// kind (temporary files included), and of that what went to the page cache
// of a file to be sent to the disk (less what was dropped before it went:
// a temporary file removed first).
struct Written {
    double calls_mib = 0;
    double disk_mib = 0;
};
Written written_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    double value = 0;
    double wchar = 0, write_bytes = 0, cancelled = 0;
    while (io >> key >> value) {
        if (key == "wchar:") wchar = value;
        if (key == "write_bytes:") write_bytes = value;
        if (key == "cancelled_write_bytes:") cancelled = value;
    }
    return {wchar / (1024.0 * 1024.0), (write_bytes - cancelled) / (1024.0 * 1024.0)};
}

// Resets the peak to the resident size (Linux: clear_refs 5).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A step's peak above the resident size it started from, and above the size
// it settled at once done (what stays: the working set it left, the relay's
// copy of what was sent); the second is the step's transient.
struct Peak {
    double before = 0;
    Peak() {
        ::malloc_trim(0);
        reset_peak();
        before = status_mib("VmRSS:");
    }
    double above() const { return status_mib("VmHWM:") - before; }
    // Peak above start, then peak above the settled size.
    std::pair<double, double> settle() const {
        const double peak = status_mib("VmHWM:");
        ::malloc_trim(0);
        return {peak - before, peak - status_mib("VmRSS:")};
    }
};

// Saves a note through the window's road every 5 ms while it runs, each
// save's wait for its answer recorded: the whole wait, and of the longest its
// wait for the writer and its own save once it had it (its statements, its
// commit and the log's sync), with the part of the step it fell in.
class PageWriter {
public:
    PageWriter(quorvane::state::NotebookState& notebook, std::size_t first_id) : notebook_(notebook), next_(first_id) {}
    ~PageWriter() { stop(); }
    void start() {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                auto entry = quorvane_storage::repository::Entry::make(
                    *quorvane_storage::domain::Uuid::parse(id_of(next_++)), "a note saved during the step", kNow);
                const auto asked = Clock::now();
                const int part = phase.load();
                Clock::time_point held = asked;
                Clock::time_point saved = asked;
                (void)notebook_.write_one_way([&](quorvane::sync::EngineSlot& slot, quorvane_storage::Connection& conn) {
                    held = Clock::now();
                    if (!slot) return false;
                    const bool ok = static_cast<bool>(quorvane_storage::write(
                        conn,
                        [&](quorvane_storage::Connection& inside) {
                            return quorvane::sync::NotebookEngine(*slot).save_entry(inside, entry,
                                                                                    kNow);
                        },
                        [](quorvane_storage::StorageError e) {
                            return quorvane::sync::SyncFailure{false, e.to_string()};
                        }));
                    saved = Clock::now();
                    return ok;
                });
                const auto answered = Clock::now();
                const double waited = std::chrono::duration<double>(answered - asked).count();
                if (waited > longest) {
                    longest = waited;
                    longest_lock_wait = std::chrono::duration<double>(held - asked).count();
                    longest_own_save = std::chrono::duration<double>(saved - held).count();
                    longest_after = std::chrono::duration<double>(answered - saved).count();
                    longest_phase = std::max(part, phase.load());
                }
                if (part >= 0 && part < kParts) longest_in[part] = std::max(longest_in[part], waited);
                ++saves;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    void stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    static constexpr int kParts = 4;
    std::atomic<int> phase{0};  // the step's part, as the step sets it
    double longest = 0;
    double longest_lock_wait = 0;  // of the longest: waiting for the writer
    double longest_own_save = 0;   // its statements and commit, the writer held
    double longest_after = 0;      // after its work: the log's sync when the writer was lent
    int longest_phase = 0;
    std::array<double, kParts> longest_in{};
    std::size_t saves = 0;

private:
    quorvane::state::NotebookState& notebook_;
    std::size_t next_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Step {
    double seconds = 0;
    double cpu_seconds = 0;    // the stepping thread's processor time
    double lent_s = 0;         // the writer lent: the download, the page writes between slices
    Written written;           // by the whole process during the step
    double longest_lend_s = 0; // the longest of those lends (the download's)
    double longest_hold_s = 0;
    double longest_wait_s = 0;
    double wait_lock_s = 0;    // of the longest wait: for the writer
    double wait_own_s = 0;     // of it: the save's own statements and commit
    double wait_after_s = 0;   // of it: after the save's work (a lent writer's log sync)
    int wait_phase = 0;
    std::array<double, 4> longest_in{};  // the longest wait in each part of the step
    std::size_t saves = 0;
    double peak_mib = 0;       // above the resident size at the start
    double transient_mib = 0;  // above the resident size it settled at
    std::size_t holds = 0;
    std::size_t longest_at = 0;  // which hold, from 0
};

struct Figures {
    std::size_t notes = 0;
    double text_mb = 0;
    double import_s = 0;
    double push_s = 0;
    std::string imported_index;   // the full-text index's levels after the import
    std::string compacted_index;  // and after the saves during compact_once
    std::string applied_index;    // the apply's notebook's, after the apply
    std::size_t records = 0;
    Step compaction;
    double upload_s = 0;
    double build_peak_mib = 0;  // above start, before anything was sent
    double relay_put_mib = 0;   // sealed bytes the relay took
    Step join;
    Step exported;
    Step applied;
};

void sign_in(quorvane_sync::engine::Engine& lib) {
    lib.session()->set(quorvane_sync::backup::Session::signed_in(*quorvane_sync::AccountId::parse(kBenchAccount),
                                                                  "apple", std::nullopt));
}

std::unique_ptr<quorvane::state::NotebookState> synced_notebook(const std::filesystem::path& file, const char* device) {
    auto notebook = must(quorvane::state::NotebookState::open(file), "open");
    quorvane::state::IdentityInstaller installer(device);
    must(notebook->with_engine_slot([&](quorvane::sync::EngineSlot& slot, quorvane_storage::Connection& writer) {
        return notebook->install_on_slot(slot, writer, installer);
    }),
         "install sync");
    notebook->with_engine_slot([](quorvane::sync::EngineSlot& slot, quorvane_storage::Connection&) {
        sign_in(*slot);
    });
    return notebook;
}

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

    auto notebook = synced_notebook(dir / "quorvane.db", "0B7C1D2E-3F40-4A51-8B62-9C7D8E9FA0B1");
    const auto import_start = Clock::now();
    (void)must(portable::import_taken_text(*notebook, must(portable::read_import(document_path), "read"), false),
               "import");
    f.import_s = seconds_since(import_start);
    notebook->with_reader([&](quorvane_storage::Connection& conn) { f.imported_index = index_shape(conn); });

    relay::PassOptions options;
    options.label = "bench";
    options.batch = 1'024;
    options.page = 4'096;
    const auto drove = notebook->with_sync_drive([&](quorvane_sync::engine::Engine& lib, quorvane_storage::Connection& writer) {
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
        return 0;
    });
    if (!drove) {
        std::fprintf(stderr, "no sync engine\n");
        std::exit(1);
    }

    // compact_once as the sync client runs it.
    {
        PageWriter writes(*notebook, notes + 1'000'000);
        const relay::WriterTurn turn = [&](const relay::WriterStep& step) {
            return notebook
                ->with_sync_drive([&](quorvane_sync::engine::Engine& lib, quorvane_storage::Connection& writer) {
                    const auto start = Clock::now();
                    if (writes.phase.load() == 1) writes.phase.store(2);
                    step(lib, writer);
                    f.compaction.longest_hold_s = std::max(f.compaction.longest_hold_s, seconds_since(start));
                    ++f.compaction.holds;
                    return true;
                })
                .has_value();
        };
        int reads = 0;
        const relay::ReaderTurn reader = [&](const relay::ReaderStep& step) {
            notebook->with_reader([&](quorvane_storage::Connection& conn) { step(conn); });
            // The refusals are read first: the page writer starts once the
            // build has read, as a save before it would only defer the step.
            if (++reads == 2) {
                writes.phase.store(1);
                writes.start();
            }
            return true;
        };
        const Peak peak;
        const auto start = Clock::now();
        const auto done = must(relay::compact_once(turn, timed, key, &reader), "compact_once");
        f.compaction.seconds = seconds_since(start);
        std::tie(f.compaction.peak_mib, f.compaction.transient_mib) = peak.settle();
        writes.stop();
        f.compaction.longest_wait_s = writes.longest;
        f.compaction.wait_lock_s = writes.longest_lock_wait;
        f.compaction.wait_own_s = writes.longest_own_save;
        f.compaction.wait_after_s = writes.longest_after;
        f.compaction.wait_phase = writes.longest_phase;
        f.compaction.longest_in = writes.longest_in;
        f.compaction.saves = writes.saves;
        notebook->with_reader([&](quorvane_storage::Connection& conn) { f.compacted_index = index_shape(conn); });
        f.upload_s = timed.upload_seconds;
        f.build_peak_mib = timed.peak_before_upload_mib - peak.before;
        f.relay_put_mib = timed.put_mib;
        if (!done.is<relay::Compacted::Committed>()) {
            std::fprintf(stderr, "the relay did not take the snapshot\n");
            std::exit(1);
        }
    }

    // A fresh device's first pass joins from the snapshot.
    {
        auto fresh = synced_notebook(dir / "fresh.db", "0B7C1D2E-3F40-4A51-8B62-9C7D8E9FA0B2");
        PageWriter writes(*fresh, notes + 2'000'000);
        const Peak peak;
        const Written written_before = written_so_far();
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_seconds();
        fresh->with_engine_slot([&](quorvane::sync::EngineSlot& slot, quorvane_storage::Connection& writer) {
            engine::Engine& lib = *slot;
            auto held_from = Clock::now();
            lib.set_writer_lend([&](const std::function<void()>& work) {
                if (seconds_since(held_from) > f.join.longest_hold_s) f.join.longest_at = f.join.holds;
                f.join.longest_hold_s = std::max(f.join.longest_hold_s, seconds_since(held_from));
                ++f.join.holds;
                const auto lent_at = Clock::now();
                fresh->lend_inner(work);
                held_from = Clock::now();
                f.join.lent_s += seconds_since(lent_at);
                f.join.longest_lend_s = std::max(f.join.longest_lend_s, seconds_since(lent_at));
            });
            writes.start();
            const auto device = must(relay::register_this_device_at(lib, writer, account, key, "fresh", kNow), "register");
            const auto outcome = must(relay::sync_once(lib, writer, account, key, device, kNow, options), "join");
            if (seconds_since(held_from) > f.join.longest_hold_s) f.join.longest_at = f.join.holds;
            f.join.longest_hold_s = std::max(f.join.longest_hold_s, seconds_since(held_from));
            ++f.join.holds;
            if (!outcome.adopted) {
                std::fprintf(stderr, "the fresh device adopted no snapshot\n");
                std::exit(1);
            }
            f.records = outcome.adopted->records;
        });
        f.join.seconds = seconds_since(start);
        f.join.cpu_seconds = thread_cpu_seconds() - cpu_start;
        const Written written_after = written_so_far();
        f.join.written = {written_after.calls_mib - written_before.calls_mib,
                          written_after.disk_mib - written_before.disk_mib};
        std::tie(f.join.peak_mib, f.join.transient_mib) = peak.settle();
        writes.stop();
        f.join.longest_wait_s = writes.longest;
        f.join.saves = writes.saves;
    }

    {
        const Peak peak;
        const auto start = Clock::now();
        (void)must(portable::export_notebook(*notebook, dir / "export.quorvane.json", "2026-01-03T00:00:00.000Z"),
                   "export");
        f.exported.seconds = seconds_since(start);
        std::tie(f.exported.peak_mib, f.exported.transient_mib) = peak.settle();
    }
    {
        portable::ImportRecords records;
        notebook->with_reader([&](quorvane_storage::Connection& conn) {
            auto entries = must(quorvane_storage::repository::all_without_vectors(conn), "read the notes");
            records.entries.assign(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
        });
        auto plain = must(quorvane_storage::setup::open((dir / "plain.db").string(), quorvane_storage::setup::Role::Writer),
                          "open a plain notebook");
        const Peak peak;
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_seconds();
        (void)must(portable::apply(plain, std::move(records), false,
                                   std::chrono::duration_cast<std::chrono::milliseconds>(kNow.time_since_epoch()).count()),
                   "portable::apply");
        f.applied.seconds = seconds_since(start);
        f.applied.cpu_seconds = thread_cpu_seconds() - cpu_start;
        std::tie(f.applied.peak_mib, f.applied.transient_mib) = peak.settle();
        f.applied_index = index_shape(plain);
    }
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
    const auto sizes = sizes_of(argc > 1 ? argv[1] : "10000,100000");
    const quorvane::bench::RunFolder folder("qv-bench-snapshot-");
    const auto& root = folder.path();

    double longest_at_largest = 0;
    for (const auto notes : sizes) {
        const Figures f = run(root / std::to_string(notes), notes);
        std::error_code ignored;
        std::filesystem::remove_all(root / std::to_string(notes), ignored);
        longest_at_largest = std::max(f.compaction.longest_hold_s, f.join.longest_hold_s);
        std::printf("%zu notes, %.1f MB of text; snapshot %zu records\n", f.notes, f.text_mb, f.records);
        std::printf("  import with sync %.2f s, passes pushing %.2f s (set-up)\n", f.import_s, f.push_s);
        std::printf("    (full-text index after the import: %s; after compact_once's saves: %s)\n",
                    f.imported_index.c_str(), f.compacted_index.c_str());
        const auto line = [](const char* what, const Step& step) {
            std::printf("  %-22s %8.3f s  peak +%6.1f MiB (transient +%6.1f MiB)", what, step.seconds, step.peak_mib,
                        step.transient_mib);
            if (step.cpu_seconds > 0) std::printf("  processor %.3f s", step.cpu_seconds);
            if (step.holds > 0 || step.saves > 0) {
                std::printf("  longest writer hold %.3f s (%zu holds), longest page-write wait %.3f s (%zu saves)",
                            step.longest_hold_s, step.holds, step.longest_wait_s, step.saves);
            }
            std::printf("\n");
        };
        line("compact_once", f.compaction);
        std::printf("    (the longest page-write wait, in the %s: %.3f s for the writer, %.3f s its own save, %.3f s "
                    "after it; the longest during the seal and upload %.3f s, during the record %.3f s)\n",
                    f.compaction.wait_phase == 2 ? "record" : "seal and upload", f.compaction.wait_lock_s,
                    f.compaction.wait_own_s, f.compaction.wait_after_s, f.compaction.longest_in[1],
                    f.compaction.longest_in[2]);
        std::printf("    (upload calls %.3f s, without any lock; peak before anything was sent +%.1f MiB; the relay "
                    "took %.1f MiB of sealed chunks, held staged, then moved into its snapshot at the commit)\n",
                    f.upload_s, f.build_peak_mib, f.relay_put_mib);
        line("join from the snapshot", f.join);
        std::printf("    (its longest hold is hold %zu of %zu; the last one pushes what was saved meanwhile; the writer "
                    "lent %.3f s: the download, the tail's read and the page writes between slices; the longest "
                    "lend %.3f s)\n",
                    f.join.longest_at + 1, f.join.holds, f.join.lent_s, f.join.longest_lend_s);
        std::printf("    (written meanwhile by the process: %.1f MiB through write calls, %.1f MiB of it for the disk)\n",
                    f.join.written.calls_mib, f.join.written.disk_mib);
        line("export (reference)", f.exported);
        line("apply (reference)", f.applied);
        std::printf("    (the apply's full-text index: %s)\n", f.applied_index.c_str());
        std::printf("  compact_once / export = %.2fx, join / apply = %.2fx (processor time %.2fx)\n",
                    f.exported.seconds > 0 ? f.compaction.seconds / f.exported.seconds : 0,
                    f.applied.seconds > 0 ? f.join.seconds / f.applied.seconds : 0,
                    f.applied.cpu_seconds > 0 ? f.join.cpu_seconds / f.applied.cpu_seconds : 0);
    }
    std::printf("longest writer hold at the largest size: %.3f s (%s 1 s)\n", longest_at_largest,
                longest_at_largest > 1.0 ? "above" : "within");
    return 0;
}
