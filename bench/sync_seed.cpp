// Seeding a notebook that already holds notes when sync is installed on it,
// over the in-memory relay. A notebook of 20,000 notes by default (texts from
// 300 B to 50 KB, most of them short; 20 categories; creation times spread
// over the past, three notes in four changed later) is written without sync,
// then, each timed on the clock:
//   - seed: the rows read as seeds and imported as ops in one write
//     transaction (migrate::seed_records_from_store, migrate::import_records);
//   - push: passes on that device push the outbox sealed in batches of 256
//     until it is caught up, with the sealed bytes the relay holds and what
//     the envelope adds to the ops' own bytes (padding to the bucket, the
//     length word and the tag);
//   - join: a fresh device reads the whole account by passes (pages of 512)
//     until it is caught up;
//   - compact_once: the seeded device compacts the account (the relay then
//     cuts its log at the snapshot), and a second fresh device joins through
//     the snapshot: its passes download and adopt it.
// Beside them, in the same run, the whole-notebook import of the same rows
// into a fresh notebook without sync (portable::apply, one write
// transaction), the same rows written the way an import writes them.
//
// Then the whole-notebook account operations on the open notebook's state,
// which holds both notebook locks for the whole call (so the time printed is
// also how long the locks were held):
//   - merge: a notebook of the same rows without sync merged into a second,
//     empty account (seeds, one write, then the catch-up drive pushing them);
//   - replace: that notebook, now fully backed up to the second account,
//     replaced by the first account (everything deleted in one write, then
//     the account read to its end into it through the snapshot).
//
// Each timed step is a function of its own that adds one row to the printed
// table.
//
//   bench_sync_seed [notes=20000]
//
// With a second argument, one step alone in its own process (so that the
// process's peak memory is that step's), while a page writer saves a note
// through the engine every 3 ms and records how long each save waited for
// the writer:
//   bench_sync_seed N whole    the rows read, then imported in one write
//   bench_sync_seed N sliced   the rows' times read on a reader, then imported
//                              in slices, each slice's rows read as it comes
//                              (migrate::seed_windows_from_store,
//                              migrate::import_records_sliced)
//   bench_sync_seed N sliced-quiet   the same slices with no page writer
//   bench_sync_seed N apply    portable::apply of the same rows, no sync
//   bench_sync_seed N export   portable::export_notebook of the same rows
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <sys/resource.h>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_relay.hpp"
#include "portable/apply.hpp"
#include "portable/export_notebook.hpp"
#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/checkpointer.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/setup.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_sync/account/binding.hpp"
#include "quorvane_sync/account/session.hpp"
#include "quorvane_sync/crypto/seal.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/migrate/migrate.hpp"
#include "quorvane_sync/migrate/migrate_sliced.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/relay/snapshot_upload.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"

#include "quorvane_sync/crypto/keyset.hpp"
#include "state/notebook_state.hpp"

#include "bench_checks.hpp"
#include "note_texts.hpp"

namespace {

namespace engine = quorvane_sync::engine;
namespace migrate = quorvane_sync::migrate;
namespace relay = quorvane_sync::relay;
namespace repository = quorvane_storage::repository;
namespace categories = quorvane_storage::categories;
using Clock = std::chrono::steady_clock;
using quorvane::bench::id_of;
using quorvane::bench::must;
using quorvane_storage::domain::Timestamp;

constexpr const char* kSeedAccount = "6F1C2B3A-0000-4000-8000-0000000000C4";
constexpr const char* kMergeAccount = "6F1C2B3A-0000-4000-8000-0000000000C5";
constexpr const char* kKeysetDevice = "0B7C1D2E-3F40-4A51-8B62-9C7D8E9FA0D0";
constexpr std::size_t kSeedCategories = 20;
const Timestamp kSeedNow{std::chrono::milliseconds{1'783'762'600'000}};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The notebook's rows, made once and written into every notebook of the run.
struct Rows {
    std::vector<categories::Category> categories;
    std::vector<repository::Entry> entries;
    std::size_t text_bytes = 0;
};

Rows rows_of(std::size_t notes) {
    Rows rows;
    for (std::size_t c = 0; c < kSeedCategories; ++c) {
        rows.categories.push_back({*quorvane_storage::domain::Uuid::parse(id_of(1'000'000 + c)),
                                   "Category " + std::to_string(c), "c" + std::to_string(c), "#3366cc", ""});
    }
    quorvane::bench::NoteRng rng{2027};
    rows.entries.reserve(notes);
    for (std::size_t i = 0; i < notes; ++i) {
        // Created a few minutes apart, oldest first, up to a minute ago.
        const Timestamp created = kSeedNow - std::chrono::minutes(3 * (notes - i));
        auto entry = repository::Entry::make(*quorvane_storage::domain::Uuid::parse(id_of(i)), note_text(rng, i),
                                             created);
        if (rng.next() % 4 != 0) entry.updatedAt = created + std::chrono::hours(1 + rng.next() % 72);
        entry.categoryID = rows.categories[i % kSeedCategories].id;
        entry.isPinned = i % 50 == 0;
        rows.text_bytes += entry.text.size();
        rows.entries.push_back(std::move(entry));
    }
    return rows;
}

// One notebook file on its writer connection, with its engine once sync is
// installed, and the log copied back off the writer as the application does.
struct Device {
    std::optional<quorvane_storage::Connection> conn;
    std::optional<engine::Engine> engine;
    std::unique_ptr<quorvane_storage::Checkpointer> checkpointer;  // stops first
};

Device open_device(const std::filesystem::path& file) {
    Device device;
    device.conn.emplace(
        must(quorvane_storage::setup::open(file.string(), quorvane_storage::setup::Role::Writer), "open a notebook"));
    device.checkpointer = must(quorvane_storage::Checkpointer::start(*device.conn), "start the checkpointer");
    return device;
}

void install_sync(Device& device, const std::string& device_id, std::shared_ptr<quorvane_sync::backup::SessionCell> cell) {
    must(quorvane_sync::store::schema::create(*device.conn), "sync tables");
    device.engine.emplace(must(engine::Engine::install_with(*device.conn, device_id, std::move(cell)), "install"));
}

// The relay the run's devices share, with the key they seal under.
struct Account {
    quorvane::testing::ManualClock clock;
    std::optional<quorvane::testing::FakeRelay> fake;
    std::optional<quorvane::testing::FakeAccountRelay> relay;
    quorvane_sync::AccountKey key;
    std::shared_ptr<quorvane_sync::backup::SessionCell> cell = std::make_shared<quorvane_sync::backup::SessionCell>();

    Account() : key(key_of()) {
        quorvane::testing::RelayLimits limits;
        limits.quota_bytes = 1ull << 40;
        limits.quota_ops = 100'000'000;
        limits.pull_byte_budget = 64ull << 20;
        fake.emplace(clock.source(), limits);
        relay.emplace(fake->account(kSeedAccount));
    }
    static quorvane_sync::AccountKey key_of() {
        std::array<std::uint8_t, 32> bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + 11);
        return quorvane_sync::AccountKey::of(bytes);
    }
};

struct Driven {
    double seconds = 0;
    int passes = 0;
    std::uint64_t adopted_records = 0;  // of the snapshots the passes adopted
};

// Registers the device, then passes until it has nothing left to push or
// pull.
Driven drive(Device& device, Account& account, const char* label, std::uint64_t batch, std::uint64_t page) {
    relay::PassOptions options;
    options.label = label;
    options.batch = batch;
    options.page = page;
    Driven driven;
    const auto start = Clock::now();
    const auto id =
        must(relay::register_this_device_at(*device.engine, *device.conn, *account.relay, account.key, label, kSeedNow),
             "register");
    for (;;) {
        const auto outcome =
            must(relay::sync_once(*device.engine, *device.conn, *account.relay, account.key, id, kSeedNow, options),
                 "pass");
        ++driven.passes;
        if (outcome.adopted) driven.adopted_records += outcome.adopted->records;
        if (!outcome.more && outcome.waiting == 0) break;
        if (driven.passes > 100'000) {
            std::fprintf(stderr, "sync_seed: the passes never caught up\n");
            std::exit(1);
        }
    }
    driven.seconds = seconds_since(start);
    return driven;
}

// One line of the printed table; `key` names it for the ratios.
struct Row {
    std::string key;
    std::string step;
    double seconds = 0;
    std::string detail;
};

double seconds_of(const std::vector<Row>& table, std::string_view key) {
    for (const auto& row : table)
        if (row.key == key) return row.seconds;
    return 0;
}

std::string formatted(const char* format, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

void write_rows(quorvane_storage::Connection& conn, const Rows& rows) {
    must(quorvane_storage::write(conn,
                                 [&](quorvane_storage::Connection& inside) -> quorvane_storage::StorageResult<void> {
                                     for (std::size_t c = 0; c < rows.categories.size(); ++c) {
                                         QV_TRY_VOID(categories::upsert_with_order(inside, rows.categories[c],
                                                                                   static_cast<std::int64_t>(c)));
                                     }
                                     return repository::upsert_many(inside, rows.entries);
                                 }),
         "write the notebook");
}

// The notebook's rows become ops in one write.
Row seed_step(Device& device) {
    const auto start = Clock::now();
    const auto seeds = must(migrate::seed_records_from_store(*device.conn, kSeedNow), "seed_records_from_store");
    const double read_s = seconds_since(start);
    const auto report = must(migrate::import_records(*device.engine, *device.conn, seeds, kSeedNow), "import_records");
    const double total_s = seconds_since(start);
    return {"seed", "seed (read + import, one write)", total_s,
            formatted("read %.3f s, import %.3f s; %llu seeds, %llu ops, %llu skipped", read_s, total_s - read_s,
                      static_cast<unsigned long long>(report.seeded), static_cast<unsigned long long>(report.ops),
                      static_cast<unsigned long long>(report.skipped))};
}

// The outbox pushed sealed; what the relay holds against the ops' own bytes.
Row push_step(Device& device, Account& account) {
    const auto waiting =
        must(quorvane_sync::store::outbox::pending(*device.conn, std::numeric_limits<std::uint64_t>::max()), "outbox");
    std::uint64_t plain = 0;
    std::uint64_t padding = 0;
    for (const auto& one : waiting) {
        const std::size_t n = one.op.encode().size();
        plain += n;
        padding += quorvane_sync::crypto::bucket_length(n) - n - 4;
    }
    const Driven pushed = drive(device, account, "seeded", 256, 512);
    std::uint64_t sealed = 0;
    for (const auto& entry : account.fake->log(kSeedAccount)) sealed += entry.op.body.size();
    const double over = plain ? static_cast<double>(sealed) / static_cast<double>(plain) - 1.0 : 0.0;
    const double pad = plain ? static_cast<double>(padding) / static_cast<double>(plain) : 0.0;
    return {"push", "push (batches of 256)", pushed.seconds,
            formatted("%d passes, %zu ops; ops %.1f MB, sealed %.1f MB: +%.1f %% (padding alone %.1f %%)",
                      pushed.passes, waiting.size(), static_cast<double>(plain) / 1e6,
                      static_cast<double>(sealed) / 1e6, 100.0 * over, 100.0 * pad)};
}

// A fresh device reads the account by passes.
Row join_step(const std::filesystem::path& file, Account& account, std::size_t expected_notes,
              const std::string& device_id) {
    Device fresh = open_device(file);
    install_sync(fresh, device_id, account.cell);
    const Driven joined = drive(fresh, account, "fresh", 256, 512);
    const auto notes = must(repository::count(*fresh.conn), "count");
    if (static_cast<std::size_t>(notes) != expected_notes) {
        std::fprintf(stderr, "sync_seed: the fresh device holds %lld notes, not %zu\n", static_cast<long long>(notes),
                     expected_notes);
        std::exit(1);
    }
    return {"join", "join of a fresh device (pages of 512)", joined.seconds,
            formatted("%d passes, %lld notes, %llu records adopted from a snapshot", joined.passes,
                      static_cast<long long>(notes), static_cast<unsigned long long>(joined.adopted_records))};
}

// The account compacted by the seeded device; the relay then drops the log
// the snapshot stands for, so a later device can only join through it.
Row compact_step(Device& device, Account& account) {
    const relay::WriterTurn turn = [&](const relay::WriterStep& step) {
        step(*device.engine, *device.conn);
        return true;
    };
    const auto start = Clock::now();
    const auto compacted = must(relay::compact_once(turn, *account.relay, account.key), "compact_once");
    const double seconds = seconds_since(start);
    const auto* committed = compacted.get_if<relay::Compacted::Committed>();
    if (!committed) {
        std::fprintf(stderr, "sync_seed: the relay refused the snapshot\n");
        std::exit(1);
    }
    account.fake->truncate_below(kSeedAccount, account.fake->head(kSeedAccount));
    const auto held = account.fake->snapshot(kSeedAccount);
    std::uint64_t sealed = 0;
    if (held)
        for (const auto& chunk : held->chunks) sealed += chunk.size();
    return {"compact", "compact_once (the account's snapshot)", seconds,
            formatted("generation %llu, %.1f MB sealed in %zu chunks",
                      static_cast<unsigned long long>(committed->generation), static_cast<double>(sealed) / 1e6,
                      held ? held->chunks.size() : std::size_t{0})};
}

// A fresh device joins the account whose log was cut at its snapshot.
Row snapshot_join_step(const std::filesystem::path& file, Account& account, std::size_t expected_notes) {
    Row row = join_step(file, account, expected_notes, "0B7C1D2E-3F40-4A51-8B62-9C7D8E9FA0C3");
    row.key = "snapshot join";
    row.step = "join of a fresh device from the snapshot";
    return row;
}

// The reference: the same rows imported into a notebook without sync.
Row import_reference(const std::filesystem::path& file, const Rows& rows) {
    Device plain = open_device(file);
    quorvane::portable::ImportRecords records;
    records.categories = rows.categories;
    records.entries.assign(rows.entries.begin(), rows.entries.end());
    const auto start = Clock::now();
    const auto summary = must(quorvane::portable::apply(*plain.conn, std::move(records), false,
                                                        std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            kSeedNow.time_since_epoch())
                                                            .count()),
                              "portable::apply");
    return {"reference", "portable::apply (reference)", seconds_since(start),
            formatted("%llu entries, %llu categories", static_cast<unsigned long long>(summary.entries),
                      static_cast<unsigned long long>(summary.categories))};
}

// A keyset on the account's relay wrapping `key` for the keyset device.
void put_keyset(quorvane::testing::FakeAccountRelay& relay, const char* account, const quorvane_sync::AccountKey& key,
                const quorvane_sync::DeviceKey& device_key) {
    std::array<std::uint8_t, 32> entropy{};
    for (std::size_t i = 0; i < entropy.size(); ++i) entropy[i] = static_cast<std::uint8_t>(0x30 + i);
    auto created = quorvane_sync::crypto::keyset::Keyset::create(*quorvane_sync::AccountId::parse(account),
                                                                 *quorvane_sync::Entropy32::make(entropy));
    created.keyset.add_device_wrap(key, *quorvane_sync::DeviceId::parse(kKeysetDevice), device_key);
    if (!relay.put_keyset({created.keyset.generation, created.keyset.encode()}, 0)) {
        std::fprintf(stderr, "sync_seed: the keyset was refused\n");
        std::exit(1);
    }
}

quorvane_sync::DeviceKey bench_device_key() {
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x50 + i);
    return quorvane_sync::DeviceKey::of(bytes);
}

quorvane_sync::backup::merge::Rebind rebind_for(const char* account, const char* device,
                                                const quorvane_sync::relay::SyncRelay& relay,
                                                const quorvane_sync::AccountKey& key,
                                                const quorvane_sync::DeviceKey& device_key) {
    relay::PassOptions options;
    options.label = "whole";
    return quorvane_sync::backup::merge::Rebind{device,  {}, *quorvane_sync::AccountId::parse(account), relay, key,
                                                *quorvane_sync::DeviceId::parse(kKeysetDevice), device_key, options,
                                                512, 100'000};
}

void sign_in(quorvane::state::NotebookState& notebook, const char* account) {
    notebook.session()->set(quorvane_sync::backup::Session::signed_in(*quorvane_sync::AccountId::parse(account),
                                                                      "apple", std::nullopt));
}

// The notebook of the same rows merged into an empty account.
Row merge_step(quorvane::state::NotebookState& notebook, Account& second, const quorvane_sync::AccountKey& key,
               const quorvane_sync::DeviceKey& device_key) {
    sign_in(notebook, kMergeAccount);
    const auto rebind = rebind_for(kMergeAccount, "0B7C1D2E-3F40-4A51-8B62-9C7D8E9FA0C4", *second.relay, key, device_key);
    const auto start = Clock::now();
    auto merged = notebook.merge_into_account(rebind, {}, kSeedNow);
    const double seconds = seconds_since(start);
    if (!merged || merged->failure || !merged->driven || !merged->driven->caught_up) {
        std::fprintf(stderr, "sync_seed: the merge failed: %s\n",
                     !merged ? merged.error().debug().c_str()
                             : merged->failure ? merged->failure->debug().c_str() : "not caught up");
        std::exit(1);
    }
    return {"merge", "merge into an empty account (locks held)", seconds,
            formatted("%llu seeds, %llu ops, %u passes of the drive", static_cast<unsigned long long>(merged->seeds.seeded),
                      static_cast<unsigned long long>(merged->seeds.ops), merged->driven->passes)};
}

// That notebook, backed up to the second account, replaced by the first.
Row replace_step(quorvane::state::NotebookState& notebook, Account& first, const quorvane_sync::DeviceKey& device_key,
                 std::size_t expected_notes) {
    sign_in(notebook, kSeedAccount);
    const auto rebind = rebind_for(kSeedAccount, "0B7C1D2E-3F40-4A51-8B62-9C7D8E9FA0C5", *first.relay, first.key,
                                   device_key);
    const auto start = Clock::now();
    auto replaced = notebook.replace_with_account(rebind, kSeedNow, false);
    const double seconds = seconds_since(start);
    if (!replaced || replaced->drive_failure || !replaced->driven || !replaced->driven->caught_up) {
        std::fprintf(stderr, "sync_seed: the replacement failed: %s\n",
                     !replaced ? replaced.error().debug().c_str()
                               : replaced->drive_failure ? replaced->drive_failure->debug().c_str() : "not caught up");
        std::exit(1);
    }
    const auto notes = notebook.with_reader([](quorvane_storage::Connection& conn) { return repository::count(conn); });
    if (!notes || static_cast<std::size_t>(*notes) != expected_notes) {
        std::fprintf(stderr, "sync_seed: the replaced notebook does not hold the account's notes\n");
        std::exit(1);
    }
    return {"replace", "replacement by an account (locks held)", seconds,
            formatted("%lld notes deleted, %lld read back, %u passes of the drive",
                      static_cast<long long>(replaced->emptied.notes), static_cast<long long>(*notes),
                      replaced->driven->passes)};
}

// The longest a lock was held or waited for, in microseconds.
struct Longest {
    std::atomic<std::int64_t> us{0};
    void keep(Clock::time_point since) {
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since).count();
        std::int64_t seen = us.load();
        while (took > seen && !us.compare_exchange_weak(seen, took)) {
        }
    }
    double seconds() const { return static_cast<double>(us.load()) / 1e6; }
};

double peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One step alone, with a page writer saving a note every 3 ms through the
// engine under the same writer lock the step takes.
int alone(std::size_t notes, std::string_view mode, migrate::SliceLimits limits) {
    const quorvane::bench::RunFolder folder("qv-bench-seed-alone-");
    const Rows rows = rows_of(notes);
    const double before_mib = peak_mib();
    if (mode == "export") {
        auto notebook =
            must(quorvane::state::NotebookState::open(folder.path() / "exported" / "quorvane.db"), "open the notebook");
        notebook->with_conn([&](quorvane_storage::Connection& conn) { write_rows(conn, rows); });
        const double written_mib = peak_mib();
        const auto start = Clock::now();
        if (!quorvane::portable::export_notebook(*notebook, folder.path() / "export.json", "2026-01-02T00:00:00.000Z"))
            std::exit(1);
        std::printf("%zu notes: portable::export_notebook %.3f s; peak %.0f MiB, %.0f MiB above the written notebook's\n",
                    notes, seconds_since(start), peak_mib(), peak_mib() - written_mib);
        return 0;
    }
    if (mode == "apply") {
        const Row row = import_reference(folder.path() / "reference.db", rows);
        std::printf("%zu notes (%.1f MB of text): %s %.3f s; peak %.0f MiB (%.0f MiB with the rows made)\n", notes,
                    static_cast<double>(rows.text_bytes) / 1e6, row.step.c_str(), row.seconds,
                    peak_mib() - before_mib, peak_mib());
        return 0;
    }
    Account account;
    account.cell->set(quorvane_sync::backup::Session::signed_in(*quorvane_sync::AccountId::parse(kSeedAccount),
                                                                "apple", std::nullopt));
    const auto file = folder.path() / "seeded.db";
    Device device = open_device(file);
    write_rows(*device.conn, rows);
    install_sync(device, "0B7C1D2E-3F40-4A51-8B62-9C7D8E9FA0C1", account.cell);
    // Bound to the account, as the turn-on's registration leaves it before
    // seeding: an unbound notebook's admission reads the whole outbox.
    must(quorvane_sync::backup::bind(*device.conn, account.cell->get(), quorvane_sync::backup::BoundBy::Enrolled,
                                     kSeedNow),
         "bind the notebook");
    const double written_mib = peak_mib();

    std::mutex writer;
    Longest held;
    Longest waited;
    std::atomic<bool> running{true};
    std::atomic<std::uint64_t> saves{0};
    // "sliced-quiet": the same slices with no page writer, for the seeding's
    // own time.
    const bool quiet = mode == "sliced-quiet";
    std::thread page([&] {
        for (std::size_t i = 0; running.load() && !quiet; ++i) {
            const auto since = Clock::now();
            {
                std::lock_guard lock(writer);
                waited.keep(since);
                auto entry = repository::Entry::make(*quorvane_storage::domain::Uuid::parse(id_of(5'000'000 + i)),
                                                     "typed while seeding", kSeedNow);
                must(device.engine->mutate(*device.conn, kSeedNow + std::chrono::minutes(1),
                                           [&](engine::Mutation& m) -> quorvane_sync::SyncResult<void> {
                                               QV_TRY(m.save_entry(entry));
                                               return {};
                                           }),
                     "a page write");
            }
            ++saves;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });

    const auto start = Clock::now();
    migrate::SeedReport report;
    double read_s = 0;
    std::vector<double> holds;  // each slice's, in seconds
    if (mode == "whole") {
        std::lock_guard lock(writer);
        const auto since = Clock::now();
        const auto seeds = must(migrate::seed_records_from_store(*device.conn, kSeedNow), "seed_records_from_store");
        read_s = seconds_since(start);
        report = must(migrate::import_records(*device.engine, *device.conn, seeds, kSeedNow), "import_records");
        held.keep(since);
    } else {
        migrate::SeedingStart begun;
        {
            std::lock_guard lock(writer);
            begun = must(migrate::seeding_start(*device.engine, *device.conn, kSeedNow), "seeding_start");
        }
        auto reader = must(quorvane_storage::setup::open(file.string(), quorvane_storage::setup::Role::Reader),
                           "open a reader");
        const auto seeds = must(migrate::seed_windows_from_store(reader, kSeedNow), "seed_windows_from_store");
        read_s = seconds_since(start);
        const migrate::LendWriter lend = [&](const migrate::SliceBody& body) -> quorvane_sync::SyncResult<void> {
            std::lock_guard lock(writer);
            const auto since = Clock::now();
            auto done = body(*device.engine, *device.conn);
            held.keep(since);
            holds.push_back(seconds_since(since));
            return done;
        };
        report = must(migrate::import_records_sliced(lend, seeds, kSeedNow, begun, limits), "import_records_sliced");
    }
    const double total_s = seconds_since(start);
    running.store(false);
    page.join();
    std::printf("%zu notes (%.1f MB of text), seeding %s: %.3f s (read %.3f s); %llu seeds, %llu ops\n", notes,
                static_cast<double>(rows.text_bytes) / 1e6, std::string(mode).c_str(), total_s, read_s,
                static_cast<unsigned long long>(report.seeded), static_cast<unsigned long long>(report.ops));
    std::printf("  longest writer hold %.3f s; longest page-write wait %.3f s (%llu page writes meanwhile)\n",
                held.seconds(), waited.seconds(), static_cast<unsigned long long>(saves.load()));
    if (!holds.empty()) {
        std::sort(holds.begin(), holds.end());
        const auto over = std::count_if(holds.begin(), holds.end(), [](double h) { return h >= 1.0; });
        std::printf("  %zu slices: hold p50 %.3f s, p99 %.3f s, %lld of them 1 s or more\n", holds.size(),
                    holds[holds.size() / 2], holds[holds.size() * 99 / 100], static_cast<long long>(over));
    }
    std::printf("  peak %.0f MiB; %.0f MiB above the written notebook's (%.0f MiB)\n", peak_mib(),
                peak_mib() - written_mib, written_mib);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t notes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20'000;
    if (argc > 2) {
        // Optional: the slice's events and budget in ms, to try other sizes.
        migrate::SliceLimits limits;
        if (argc > 3) limits.events = std::strtoul(argv[3], nullptr, 10);
        if (argc > 4) limits.budget = std::chrono::milliseconds(std::strtoul(argv[4], nullptr, 10));
        return alone(notes, argv[2], limits);
    }
    const quorvane::bench::RunFolder folder("qv-bench-seed-");
    const auto& root = folder.path();

    const Rows rows = rows_of(notes);
    Account account;
    // Signed in from the start, as on a real device: the registration binds
    // the notebook to the account, which the compaction asks for.
    account.cell->set(quorvane_sync::backup::Session::signed_in(*quorvane_sync::AccountId::parse(kSeedAccount),
                                                                "apple", std::nullopt));
    Device seeded = open_device(root / "seeded.db");
    write_rows(*seeded.conn, rows);
    install_sync(seeded, "0B7C1D2E-3F40-4A51-8B62-9C7D8E9FA0C1", account.cell);

    std::vector<Row> table;
    table.push_back(seed_step(seeded));
    table.push_back(push_step(seeded, account));
    table.push_back(join_step(root / "fresh.db", account, notes, "0B7C1D2E-3F40-4A51-8B62-9C7D8E9FA0C2"));
    table.push_back(compact_step(seeded, account));
    table.push_back(snapshot_join_step(root / "fresh-from-snapshot.db", account, notes));
    table.push_back(import_reference(root / "reference.db", rows));

    // The whole-notebook operations, on the open notebook's state.
    const auto device_key = bench_device_key();
    put_keyset(*account.relay, kSeedAccount, account.key, device_key);
    Account second;
    std::array<std::uint8_t, 32> second_bytes{};
    for (std::size_t i = 0; i < second_bytes.size(); ++i) second_bytes[i] = static_cast<std::uint8_t>(0x70 + i);
    const auto second_key = quorvane_sync::AccountKey::of(second_bytes);
    second.relay.emplace(second.fake->account(kMergeAccount));
    put_keyset(*second.relay, kMergeAccount, second_key, device_key);
    auto notebook = must(quorvane::state::NotebookState::open(root / "merging" / "quorvane.db"), "open the notebook");
    notebook->with_conn([&](quorvane_storage::Connection& conn) { write_rows(conn, rows); });
    table.push_back(merge_step(*notebook, second, second_key, device_key));
    table.push_back(replace_step(*notebook, account, device_key, notes));

    std::printf("%zu notes (%.1f MB of text), %zu categories\n", notes, static_cast<double>(rows.text_bytes) / 1e6,
                rows.categories.size());
    for (const auto& row : table) std::printf("  %-40s %8.3f s   %s\n", row.step.c_str(), row.seconds, row.detail.c_str());
    const double reference = seconds_of(table, "reference");
    if (reference > 0) {
        const double seed = seconds_of(table, "seed");
        std::printf("seed / portable::apply = %.2fx; seed + push + join / portable::apply = %.2fx; "
                    "join from the snapshot / portable::apply = %.2fx\n",
                    seed / reference,
                    (seed + seconds_of(table, "push") + seconds_of(table, "join")) / reference,
                    seconds_of(table, "snapshot join") / reference);
        std::printf("merge / seed = %.2fx; replace / join from the snapshot = %.2fx\n",
                    seconds_of(table, "merge") / seconds_of(table, "seed"),
                    seconds_of(table, "replace") / seconds_of(table, "snapshot join"));
    }
    return 0;
}
