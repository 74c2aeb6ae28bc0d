// Several engines, each on its own notebook file, make random edits and
// trade their outbox ops through a simulated relay log: pages served in any
// order, with repeats and replays of older ops. Some writes are made to fail
// part-way by a temporary trigger; a failed write must leave the notebook as
// it was. Categories that come to share a name are merged after every page,
// as the sync pass does. Once everything has travelled, every notebook holds
// the same notes, trash, categories and record metadata.
//
// The same campaign runs again over the sealed relay: every push and pull is
// one sync pass through a relay that fails some calls before they arrive,
// loses their answers after, delivers them twice, or serves pages that are
// damaged, older, ending below the cursor or promising more than they hold,
// over one shared in-memory relay; device clocks lie up to ten minutes apart
// and step back now and then; devices join part-way. Once faults stop,
// passes run until every outbox is empty and every cursor stands at the head
// of the log, a device joins late, and every notebook agrees with the others
// and with the relay's journal: every op a write committed is in it, and
// every text that lost to a concurrent one is a copy note.
//
// The relay campaign runs once more while devices compact the log (at 50
// ops): snapshots travel in chunks while the device edits or passes, two
// devices race to commit, some commits cut the log below lagging devices
// (they adopt the snapshot), devices join from a snapshot and its tail or
// holding notes of their own (the join's reconcile), and a device now and
// then starts over under a new identity and joins back. Tombstones are
// collected after their month, and none lets its record come back.
//
// Apart from that, the relay is restored from an older copy of itself once
// every device has read past it: each one stops at its next pass.
//
// QUORVANE_CONV_SEEDS sets the number of seeds, QUORVANE_CONV_FIRST_SEED the
// first of them (to run a failing seed alone), QUORVANE_CONV_STEPS the steps
// of each (2,000 unless set; a quarter of that over the relay, an eighth in
// the restore).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "fake_relay.hpp"
#include "faulty_relay.hpp"
#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/setup.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_storage/trash.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/backup_refusal.hpp"
#include "quorvane_sync/engine/sync_identity.hpp"
#include "quorvane_sync/engine/compaction.hpp"
#include "quorvane_sync/wire/envelope.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/engine/forgetting.hpp"
#include "quorvane_sync/join/join.hpp"
#include "quorvane_sync/merge.hpp"
#include "quorvane_sync/registers.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/wire/position.hpp"
#include "quorvane_sync/relay/snapshot_download.hpp"
#include "quorvane_sync/relay/snapshot_upload.hpp"
#include "engine/same_name.hpp"
#include "engine/shortcuts.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"

namespace {

using namespace quorvane_sync;
namespace repository = quorvane_storage::repository;
namespace trash = quorvane_storage::trash;
namespace categories = quorvane_storage::categories;
using quorvane_storage::domain::EntryKind;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;

std::size_t env_count(const char* name, std::size_t fallback) {
    if (const char* text = std::getenv(name)) {
        const long long n = std::atoll(text);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    return fallback;
}

constexpr std::int64_t kStartMs = 1'783'762'200'000;

Timestamp at_ms(std::int64_t ms) {
    return Timestamp{std::chrono::milliseconds{ms}};
}

std::string hex_of(const quorvane_storage::Bytes& bytes) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (auto byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Every row of the query as one line of text; `unpark_column` names a column
// read as the shortcut it stands for.
std::vector<std::string> dump_rows(quorvane_storage::Connection& conn, const std::string& sql,
                                   int unpark_column = -1) {
    std::vector<std::string> out;
    auto stmt = quorvane_storage::Statement::prepare(conn, sql);
    if (!stmt) {
        out.push_back("cannot read: " + stmt.error().to_string());
        return out;
    }
    while (true) {
        auto more = stmt->step();
        if (!more) {
            out.push_back("step failed: " + more.error().to_string());
            return out;
        }
        if (!*more) return out;
        auto row = stmt->row();
        std::string line;
        for (int i = 0; i < row.width(); ++i) {
            line += i ? " | " : "";
            switch (row.type(i).value_or(quorvane_storage::ValueType::Null)) {
                case quorvane_storage::ValueType::Integer:
                    line += std::to_string(*row.integer(i));
                    break;
                case quorvane_storage::ValueType::Real:
                    line += std::to_string(*row.real(i));
                    break;
                case quorvane_storage::ValueType::Text: {
                    const std::string text = *row.text(i);
                    line += "'" +
                            (i == unpark_column ? std::string(engine::stands_for(text)) : text) +
                            "'";
                    break;
                }
                case quorvane_storage::ValueType::Blob:
                    line += "x" + hex_of(**row.optional_bytes(i));
                    break;
                default:
                    line += "NULL";
            }
        }
        out.push_back(std::move(line));
    }
}

// What must agree between notebooks once every op has travelled.
struct SharedView {
    std::vector<std::string> entries, trashed, categories, meta;
    friend bool operator==(const SharedView&, const SharedView&) = default;
};

SharedView shared_view(quorvane_storage::Connection& conn) {
    return SharedView{
        dump_rows(conn, "SELECT * FROM \"entry\" ORDER BY \"id\""),
        dump_rows(conn, "SELECT * FROM \"deleted_entry\" ORDER BY \"id\""),
        dump_rows(conn,
                  "SELECT \"id\", \"name\", \"shortcut\", \"colorHex\", \"sortOrder\", \"about\" "
                  "FROM \"category\" "
                  "ORDER BY \"id\"",
                  2),
        // The carried marks are each device's own: when a snapshot carried
        // the record into this notebook.
        dump_rows(conn,
                  "SELECT \"docType\", \"recordID\", \"createdMS\", \"deletedStamp\", \"versions\" "
                  "FROM \"sync_record_meta\" ORDER BY \"docType\", \"recordID\""),
    };
}

// Everything a write may touch, as stored: a failed write changes none of it.
std::vector<std::string> whole_dump(quorvane_storage::Connection& conn) {
    std::vector<std::string> out;
    for (const char* table : {"entry", "deleted_entry", "category", "sync_record_meta",
                              "sync_outbox", "sync_state", "sync_conflict"}) {
        out.push_back(std::string("== ") + table);
        auto rows = dump_rows(conn, std::string("SELECT * FROM \"") + table + "\" ORDER BY 1, 2");
        out.insert(out.end(), rows.begin(), rows.end());
    }
    return out;
}

// What applying a page may change: a page that is refused changes none of it.
std::vector<std::string> pulled_view(quorvane_storage::Connection& conn) {
    std::vector<std::string> out;
    for (const char* table :
         {"entry", "deleted_entry", "category", "sync_record_meta", "sync_conflict"}) {
        out.push_back(std::string("== ") + table);
        auto rows = dump_rows(conn, std::string("SELECT * FROM \"") + table + "\" ORDER BY 1, 2");
        out.insert(out.end(), rows.begin(), rows.end());
    }
    auto cursor = dump_rows(conn, "SELECT \"cursor\" FROM \"sync_state\"");
    out.insert(out.end(), cursor.begin(), cursor.end());
    return out;
}

std::string first_difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string left = i < a.size() ? a[i] : "(none)";
        const std::string right = i < b.size() ? b[i] : "(none)";
        if (left != right) return "row " + std::to_string(i) + ": " + left + "  vs  " + right;
    }
    return "no difference";
}

struct Device {
    std::filesystem::path file;
    std::optional<quorvane_storage::Connection> conn;
    std::optional<engine::Engine> engine;
    std::size_t pulled = 0;  // relay log position
    std::int64_t skew_ms = 0;
    std::int64_t first_skew_ms = 0;  // the clock only steps back, so its furthest lead
    std::unique_ptr<quorvane::testing::FaultyRelay> relay;  // over the sealed relay only
    bool just_adopted = false;  // adopted a snapshot since its last compaction decision
    std::vector<std::string> retired;  // device ids start-overs retired on this notebook
    // A join under way: the stash saved when it began. Until one goes
    // through, the device's passes are joins.
    std::optional<std::vector<migrate::SeedRecord>> join_stash;
    std::vector<Uuid> held;  // notes only this notebook held when it joined
};

// What a run did, so that a campaign that stopped exercising something shows.
struct Tally {
    std::uint64_t failed_writes = 0;      // writes the injected fault undid
    std::uint64_t applied = 0;            // pulled ops merged
    std::uint64_t copies = 0;             // conflict copies pulled pages made
    std::uint64_t expired_recovers = 0;   // recoveries refused for an expired trash row
    std::uint64_t parked = 0;             // categories left parked at the end, behind a holder
    std::uint64_t failed_passes = 0;      // sync passes a relay fault or a failed write stopped
    std::uint64_t joined = 0;             // devices that joined part-way
    std::uint64_t categories_merged = 0;  // same-name categories deleted into a twin
    std::uint64_t trash_in_deleted_category = 0;  // see only_category_differs
    std::uint64_t bad_pages = 0;          // passes that refused a damaged or impossible page
    std::uint64_t copies_checked = 0;     // losing texts the journal says must be copy notes
    std::uint64_t committed = 0;          // ops committed writes queued, all found in the journal
    std::uint64_t compactions = 0;        // snapshots committed and recorded
    std::uint64_t collected = 0;          // tombstones those snapshots left out
    std::uint64_t declined = 0;           // compaction decisions other than Compact
    std::uint64_t conflicts = 0;          // compactions another commit beat (GenerationConflict)
    std::uint64_t races = 0;              // compactions run while another one's chunks travelled
    std::uint64_t writes_between = 0;     // edits and passes while a compaction's chunks travelled
    std::uint64_t cut_behind = 0;         // devices a commit's truncation left below the log
    std::uint64_t adoptions = 0;          // snapshots adopted by devices already reading the log
    std::uint64_t snapshot_joins = 0;     // devices that joined from a snapshot and its tail
    std::uint64_t resets = 0;             // start-overs: tables dropped, identity retired, joined anew
    std::uint64_t retired_refused = 0;    // installs of a retired id the engine refused
    std::uint64_t joins_holding = 0;      // joins of devices holding notes, gone through
    std::uint64_t joins_failed = 0;       // joins a fault stopped (tried again at the next pass)
    std::uint64_t replayed = 0;           // held notes and edits joins replayed into the account
    std::uint64_t held_checked = 0;       // notes held at a join found in the journal
    std::uint64_t refused_at_adoption = 0;  // waiting ops adoptions could not replay
    std::uint64_t dropped_at_adoption = 0;  // committed ops missing from the journal for that
};

class Campaign {
public:
    const Tally& tally() const { return tally_; }

    // `compacting` (over the relay only): devices also compact the log, at a
    // threshold of 50 ops, and the relay cuts its log at some commits.
    Campaign(std::uint64_t seed, const std::filesystem::path& folder, bool over_relay = false,
             bool compacting = false)
        : seed_(seed),
          rng_(seed * 0x9E3779B97F4A7C15ull + 7),
          folder_(folder),
          over_relay_(over_relay),
          compacting_(over_relay && compacting) {}

    // Edits and passes without faults; half-way the relay remembers itself.
    // Once every device has read past that point the relay is put back to it
    // (a server restored from a backup), and perhaps a device that never saw
    // the newer log pushes over it. Every device that read past the point
    // finds out at its next pass and stops there, applying and pushing
    // nothing, and the passes after are refused before they reach the relay.
    void run_restore(std::size_t steps) {
        faults_ = false;
        const int devices = pick(2, 4);
        for (int d = 0; d < devices; ++d) {
            open_device(d);
            if (::testing::Test::HasFatalFailure()) return;
        }
        std::optional<quorvane::testing::FakeSavedPoint> saved;
        std::uint64_t saved_head = 0;
        for (step_ = 0; step_ < steps; ++step_) {
            now_ms_ += pick(1, 20'000);
            if (step_ == steps / 2) {
                saved = fake_.save_point(kRelayAccount);
                saved_head = fake_.head(kRelayAccount);
            }
            Device& device =
                devices_[static_cast<std::size_t>(pick(0, static_cast<int>(devices_.size()) - 1))];
            if (pick(0, 99) < 60)
                edit(device);
            else
                sync_pass(device);
            if (::testing::Test::HasFatalFailure()) return;
        }
        action_ = "read past the remembered point";
        if (fake_.head(kRelayAccount) == saved_head) save_new_note(devices_[0]);
        // A device's pass can queue ops (copy notes, merged categories) the
        // others then read: rounds until one leaves every cursor at the head.
        bool read_all = false;
        for (int round = 0; round < 8 && !read_all; ++round) {
            for (auto& device : devices_) {
                auto driven = relay::drive_until_caught_up(*device.engine, *device.conn,
                                                           *device.relay, key_, device_now(device),
                                                           pass_options(index_of(device)), 500);
                ASSERT_TRUE(driven) << where() << driven.error().debug();
            }
            read_all = std::all_of(devices_.begin(), devices_.end(), [&](Device& device) {
                auto merged = relay::merged_to(*device.conn);
                return merged && merged->position == fake_.head(kRelayAccount);
            });
        }
        ASSERT_TRUE(read_all) << where() << "cursors still behind the head after 8 rounds";
        const std::uint64_t head = fake_.head(kRelayAccount);
        ASSERT_GT(head, saved_head) << where();
        for (auto& device : devices_) {
            if (pick(0, 1)) edit(device);  // waits to be pushed
            if (::testing::Test::HasFatalFailure()) return;
        }

        fake_.restore(kRelayAccount, *saved);
        const std::size_t aware = devices_.size();
        if (pick(0, 1)) {
            action_ = "a device that never saw the newer log pushes over it";
            open_device(static_cast<int>(devices_.size()));
            if (::testing::Test::HasFatalFailure()) return;
            Device& fresh = devices_.back();
            for (int n = pick(1, 3 * static_cast<int>(head - saved_head)); n > 0; --n)
                save_new_note(fresh);
            auto driven = relay::drive_until_caught_up(*fresh.engine, *fresh.conn, *fresh.relay,
                                                       key_, device_now(fresh),
                                                       pass_options(index_of(fresh)), 500);
            ASSERT_TRUE(driven) << where() << driven.error().debug();
        }
        for (std::size_t d = 0; d < aware; ++d) {
            Device& device = devices_[d];
            action_ = "a pass of device " + std::to_string(d) + " after the restore";
            auto view_of = [&] {
                auto view = pulled_view(*device.conn);
                const auto outbox =
                    dump_rows(*device.conn, "SELECT \"opID\" FROM \"sync_outbox\" ORDER BY 1");
                view.insert(view.end(), outbox.begin(), outbox.end());
                return view;
            };
            const auto before = view_of();
            const std::uint64_t relay_head = fake_.head(kRelayAccount);
            for (int pass = 0; pass < 2; ++pass) {
                auto stored = relay::this_device(*device.conn);
                ASSERT_TRUE(stored) << where() << stored.error().debug();
                auto outcome = relay::sync_once(*device.engine, *device.conn, *device.relay, key_,
                                                stored->value_or(relay::RelayDeviceId{}),
                                                device_now(device), pass_options(d));
                ASSERT_FALSE(outcome) << where() << "pass " << pass << " went through";
                if (pass == 0) {
                    const auto* refused = outcome.error().get_if<relay::DriveError::Relay>();
                    ASSERT_TRUE(refused && refused->error.kind == relay::RelayError::Kind::RelayBehind)
                        << where() << outcome.error().debug();
                    std::string told = outcome.error().message();  // positions left out
                    for (char& c : told)
                        if (c >= '0' && c <= '9') c = '#';
                    ++restore_texts_[told];
                    auto marked = backup::relay_behind(*device.conn);
                    ASSERT_TRUE(marked && *marked) << where() << "the notebook is not marked";
                } else {
                    const auto* local = outcome.error().get_if<relay::DriveError::Local>();
                    const auto* refusal =
                        local ? local->error.get_if<SyncError::NotBackupAccount>() : nullptr;
                    ASSERT_TRUE(refusal && refusal->refusal == backup::BackupRefusal::RelayBehind)
                        << where() << "a pass after the mark: " << outcome.error().debug();
                }
            }
            const auto after = view_of();
            EXPECT_EQ(after, before) << where() << first_difference(before, after);
            EXPECT_EQ(fake_.head(kRelayAccount), relay_head) << where() << "it pushed";
        }
    }
    const std::map<std::string, std::uint64_t>& restore_texts() const { return restore_texts_; }

    void run(std::size_t steps) {
        if (compacting_) {
            auto limits = fake_.limits(kRelayAccount);
            limits.compact_at = 50;
            // Snapshots of a few kilobytes then travel in several chunks.
            static constexpr std::uint64_t kChunkLimits[] = {1'016, 4'112, 65'552};
            limits.snapshot_chunk_bytes = kChunkLimits[pick(0, 2)];
            fake_.set_limits(kRelayAccount, limits);
        }
        const int devices = pick(2, 4);
        for (int d = 0; d < devices; ++d) {
            open_device(d);
            if (::testing::Test::HasFatalFailure()) return;
        }
        for (step_ = 0; step_ < steps; ++step_) {
            now_ms_ += pick(1, 20'000);
            // A week away; often enough while compacting that tombstones
            // outlive their month in snapshots and are collected.
            if (pick(0, compacting_ ? 39 : 299) == 0) now_ms_ += 8LL * 24 * 3'600'000;
            Device& device =
                devices_[static_cast<std::size_t>(pick(0, static_cast<int>(devices_.size()) - 1))];
            const int roll = pick(0, 99);
            if (roll < 55)
                edit(device);
            else if (compacting_ && roll >= 89 && roll < 96)
                compact(device);
            else if (over_relay_ && roll < 96)
                sync_pass(device);
            else if (compacting_ && roll == 98)
                start_over(device);
            else if (over_relay_ && roll == 99 && devices_.size() < 5)
                join();
            else if (over_relay_)
                reopen(device);
            else if (roll < 70)
                push(device);
            else if (roll < 97)
                pull(device, 16);
            else
                reopen(device);
            if (::testing::Test::HasFatalFailure()) return;
        }
        if (over_relay_)
            settle_over_relay();
        else
            settle();
    }

private:
    // ---- set-up -------------------------------------------------------
    static std::string device_id(int n) {
        char text[37];
        std::snprintf(text, sizeof text, "D0000000-0000-4000-8000-%012d", n);
        return text;
    }

    void open_device(int n) {
        Device device;
        device.file = folder_ / ("notebook-" + std::to_string(n) + ".db");
        // Over the relay each device keeps a wall clock of its own, up to ten
        // minutes off: two clocks can then lie further apart than the five
        // minutes a remote clock may pull this one ahead, and an edit here
        // must still win over the older one it replaced, stamped in this
        // clock's future.
        device.skew_ms = over_relay_ ? pick(-600'000, 600'000) : pick(-2'000, 2'000);
        device.first_skew_ms = device.skew_ms;
        auto opened = quorvane_storage::setup::open(device.file.string(),
                                                    quorvane_storage::setup::Role::Writer);
        ASSERT_TRUE(opened) << where() << opened.error().to_string();
        device.conn.emplace(std::move(*opened));
        // Nothing here outlives the process, so the files skip the flushes.
        ASSERT_TRUE(device.conn->execute_batch("PRAGMA synchronous = OFF")) << where();
        ASSERT_TRUE(store::schema::create(*device.conn)) << where();
        auto installed = engine::Engine::install_with(*device.conn, device_id(n),
                                                      std::make_shared<backup::SessionCell>());
        ASSERT_TRUE(installed) << where() << installed.error().debug();
        device.engine.emplace(std::move(*installed));
        install_triggers(device);
        if (::testing::Test::HasFatalFailure()) return;
        if (over_relay_ && faults_) {
            device.relay = std::make_unique<quorvane::testing::FaultyRelay>(
                fake_, kRelayAccount, seed_ * 31 + static_cast<std::uint64_t>(n));
            using quorvane::testing::Fault;
            using quorvane::testing::FaultKind;
            using quorvane::testing::RelayOp;
            const double rate = 0.01 * pick(1, 5);
            const std::vector<Fault> lost = {
                Fault::fail_before(relay::RelayError::of(relay::RelayError::Kind::Unavailable)),
                Fault::lose_answer()};
            // Pages also come damaged, doubled, from further back, ending
            // below the cursor or promising more with nothing in them, and
            // with a snapshot generation this device never saw.
            std::vector<Fault> pull = lost;
            for (const auto kind :
                 {FaultKind::DeliverTwice, FaultKind::CursorBelow, FaultKind::HasMoreWithoutProgress,
                  FaultKind::TruncateBody, FaultKind::FlipBit, FaultKind::ServeOlder,
                  FaultKind::BumpGeneration})
                pull.push_back(Fault::of(kind));
            // While devices compact, other devices' commits are real ones: a
            // generation bumped with no snapshot behind it would keep every
            // device from compacting for good.
            if (compacting_)
                std::erase_if(pull, [](const Fault& f) { return f.kind == FaultKind::BumpGeneration; });
            std::vector<Fault> push = lost;
            push.push_back(Fault::of(FaultKind::DeliverTwice));
            ASSERT_TRUE(device.relay->randomly(RelayOp::Push, rate, push)) << where();
            ASSERT_TRUE(device.relay->randomly(RelayOp::Pull, rate, pull)) << where();
            for (const auto op : {RelayOp::RegisterDevice, RelayOp::FetchSnapshotManifest})
                ASSERT_TRUE(device.relay->randomly(op, rate, lost)) << where();
            // Uploads and downloads of snapshots fail or lose their answers
            // too: a commit whose answer was lost leaves the relay a snapshot
            // the notebook never recorded.
            if (compacting_) {
                for (const auto op : {RelayOp::StagedSnapshotChunks, RelayOp::PutSnapshotChunk,
                                      RelayOp::CommitSnapshot, RelayOp::FetchSnapshotChunk})
                    ASSERT_TRUE(device.relay->randomly(op, rate, lost)) << where();
            }
        } else if (over_relay_) {
            device.relay = std::make_unique<quorvane::testing::FaultyRelay>(
                fake_, kRelayAccount, seed_ * 31 + static_cast<std::uint64_t>(n));
        }
        devices_.push_back(std::move(device));
    }

    // The write faults and the record of committed ops, as temporary
    // objects of the connection; those on the sync tables go with them (a
    // start-over) and are made again.
    void install_triggers(Device& device) {
        ASSERT_TRUE(device.conn->execute_batch(
            "CREATE TEMP TABLE IF NOT EXISTS \"conv_fault\" (\"target\" TEXT NOT NULL, \"k\" INTEGER NOT NULL, "
            "\"n\" INTEGER NOT NULL);"
            "CREATE TEMP TRIGGER IF NOT EXISTS \"conv_fault_outbox\" BEFORE INSERT ON main.\"sync_outbox\" BEGIN "
            "UPDATE \"conv_fault\" SET \"n\" = \"n\" + 1 WHERE \"target\" = 'sync_outbox'; "
            "SELECT RAISE(ABORT, 'injected fault') FROM \"conv_fault\" WHERE \"target\" = "
            "'sync_outbox' AND \"n\" = \"k\"; "
            "END;"
            "CREATE TEMP TRIGGER IF NOT EXISTS \"conv_fault_entry\" BEFORE INSERT ON main.\"entry\" BEGIN "
            "UPDATE \"conv_fault\" SET \"n\" = \"n\" + 1 WHERE \"target\" = 'entry'; "
            "SELECT RAISE(ABORT, 'injected fault') FROM \"conv_fault\" WHERE \"target\" = 'entry' "
            "AND \"n\" = \"k\"; "
            "END;"
            // Every op a committed write queued: a write that fails takes its
            // rows here back with it.
            "CREATE TEMP TABLE IF NOT EXISTS \"conv_committed\" (\"opID\" BLOB NOT NULL);"
            "CREATE TEMP TRIGGER IF NOT EXISTS \"conv_committed_outbox\" AFTER INSERT ON main.\"sync_outbox\" BEGIN "
            "INSERT INTO \"conv_committed\" VALUES (NEW.\"opID\"); "
            "END;"))
            << where();
    }

    // ---- the sealed relay -------------------------------------------------
    static constexpr const char* kRelayAccount = "6F1C2B3A-0000-4000-8000-0000000000F6";

    relay::PassOptions pass_options(std::size_t n) const {
        relay::PassOptions options;
        options.label = "device " + std::to_string(n);
        options.batch = 8;
        options.page = 16;
        return options;
    }
    std::size_t index_of(const Device& device) const {
        return static_cast<std::size_t>(&device - devices_.data());
    }

    // One pass of the device through its faulty relay. A pass may fail only
    // on a fault met in it: a relay call failed or its answer lost, a page
    // that cannot be right or does not open (then nothing of it is applied),
    // or the armed write.
    void sync_pass(Device& device) {
        using quorvane::testing::FaultKind;
        if (device.join_stash) return join_holding(device);
        action_ = "sync pass";
        if (pick(0, 19) == 0) {
            device.skew_ms -= 2'000;  // the machine's clock set back a little
            action_ += " after the clock stepped back";
        }
        const bool armed = maybe_arm(device);
        const auto before = pulled_view(*device.conn);
        const std::size_t met_before = device.relay->injected().size();
        auto stored = relay::this_device(*device.conn);
        ASSERT_TRUE(stored) << where() << stored.error().debug();
        const bool had_read = has_read(device);
        const auto outbox_before = outbox_ids(device);
        const auto snapshot_before = snapshot_mark(device);
        auto outcome = relay::sync_once(*device.engine, *device.conn, *device.relay, key_,
                                        stored->value_or(relay::RelayDeviceId{}),
                                        device_now(device), pass_options(index_of(device)));
        if (armed) disarm(device);
        if (outcome) return after_pass(device, outcome->adopted, had_read, outbox_before);
        ++tally_.failed_passes;
        // A pass can adopt a snapshot and then fail further on: the page it
        // refused then changed nothing after the adoption.
        const bool adopted = compacting_ && snapshot_mark(device) != snapshot_before;
        if (adopted) note_dropped(device, outbox_before);
        const auto injected = device.relay->injected();
        const auto met = [&](std::initializer_list<FaultKind> kinds) {
            return std::any_of(injected.begin() + static_cast<std::ptrdiff_t>(met_before),
                               injected.end(), [&](const quorvane::testing::InjectedFault& f) {
                                   return f.applied && std::find(kinds.begin(), kinds.end(),
                                                                 f.kind) != kinds.end();
                               });
        };
        const std::string why = outcome.error().debug();
        const auto* refused = outcome.error().get_if<relay::DriveError::Relay>();
        const auto kind = refused ? std::optional(refused->error.kind) : std::nullopt;
        using Kind = relay::RelayError::Kind;
        const bool relay_fault = (kind == Kind::Unavailable && met({FaultKind::FailBefore})) ||
                                 (kind == Kind::Transport && met({FaultKind::LoseAnswer}));
        const bool bad_page =
            (kind == Kind::Malformed && met({FaultKind::CursorBelow, FaultKind::HasMoreWithoutProgress,
                                             FaultKind::ServeOlder})) ||
            (outcome.error().is<relay::DriveError::Crypto>() &&
             met({FaultKind::TruncateBody, FaultKind::FlipBit}));
        const bool write_fault = armed && why.find("injected fault") != std::string::npos;
        ASSERT_TRUE(relay_fault || bad_page || write_fault)
            << where() << "the pass failed: " << why;
        if (!bad_page) return;
        ++tally_.bad_pages;
        if (adopted) return;
        const auto after = pulled_view(*device.conn);
        ASSERT_EQ(after, before) << where() << "a page refused as " << why
                                 << " changed the notebook: " << first_difference(before, after);
    }

    // Everything the relay ever accepted, opened.
    std::vector<Op> opened_journal() {
        std::vector<Op> journal;
        for (const auto& accepted : fake_.journal(kRelayAccount)) {
            auto op = crypto::envelope::open_op(key_, accepted.entry.op);
            EXPECT_TRUE(op) << where() << "the journal holds an op that does not open";
            if (op) journal.push_back(std::move(*op));
        }
        return journal;
    }

    // The journal merged from nothing gives the records every device stores.
    void expect_journal_merges_to_the_stored_records(const State& reference) {
        action_ = "merge the relay's journal";
        for (std::size_t d = 0; d < devices_.size(); ++d) {
            auto stored = store::meta::load_all(*devices_[d].conn);
            ASSERT_TRUE(stored) << where();
            std::map<RecordKey, RecordMeta> records;
            for (const auto& [record, carried] : *stored)
                records.emplace(RecordKey{record.id, record.doc}, record);
            // A collected tombstone is gone where a snapshot left it out, and
            // its history with it: a later op of the record starts it anew
            // there. That it stays deleted is checked on its own.
            for (const auto& [key, deleted] : collected_) records.erase(key);
            std::size_t expected = 0;
            for (const auto& [key, record] : reference.records) {
                if (collected_.count(key)) continue;
                const auto found = records.find(key);
                ++expected;
                EXPECT_TRUE(found != records.end() && found->second == record)
                    << where() << "device " << d << " stores record " << key.id.text()
                    << " otherwise than the journal: "
                    << (found == records.end() ? std::string("not at all") : describe(found->second))
                    << "  vs  " << describe(record);
            }
            EXPECT_EQ(records.size(), expected) << where() << "device " << d;
        }
    }

    static std::string describe(const RecordMeta& record) {
        std::ostringstream out;
        out << "created " << record.created << ", deleted "
            << (record.deleted ? std::to_string(record.deleted->hlc) + "/" + record.deleted->device.text()
                               : std::string("never"))
            << ", slots";
        for (const auto& slot : record.slots)
            out << " " << (slot ? std::to_string(slot->stamp.hlc) + "/" + slot->stamp.device.text().substr(24) : "-");
        return out.str();
    }

    // Every op a write committed on any device reached the relay.
    void expect_every_committed_op_in_the_journal(const std::vector<Op>& journal) {
        action_ = "look for committed ops in the journal";
        std::set<std::string> accepted;
        for (const auto& op : journal) {
            const auto id = op.stamp().bytes();
            accepted.insert(hex_of(quorvane_storage::Bytes(id.begin(), id.end())));
        }
        for (std::size_t d = 0; d < devices_.size(); ++d) {
            const auto committed =
                dump_rows(*devices_[d].conn, "SELECT \"opID\" FROM temp.\"conv_committed\"");
            for (const auto& row : committed) {
                tally_.committed += 1;
                if (!accepted.count(row.substr(1)) && dropped_at_adoption_.count(row)) {
                    ++tally_.dropped_at_adoption;
                    continue;
                }
                EXPECT_EQ(accepted.count(row.substr(1)), 1u)
                    << where() << "device " << d << " committed op " << row
                    << " that never reached the relay";
            }
        }
    }

    // A text write that lost (its note ended with another text) and that no
    // later text write of the note was based on survives as a copy note of
    // that note, under the id every device derives from the note and a
    // losing stamp, unless the user deleted the copy or forgot the note.
    void expect_losing_texts_kept_as_copies(const State& reference,
                                            const std::vector<Op>& journal) {
        action_ = "look for the copies of losing texts";
        struct TextWrite {
            Stamp stamp;
            std::string text;
        };
        std::map<std::string, std::vector<TextWrite>> writes;  // by note id
        std::set<std::pair<std::string, Hlc>> bases;            // (note id, base) written on
        std::set<std::string> forgotten;
        for (const auto& op : journal) {
            if (op.doc != DocType::note() || op.is_delete) continue;
            for (const auto& write : op.writes) {
                if (write.tag == kForgetTag) forgotten.insert(op.record.text());
                const auto* text = std::get_if<std::string>(&write.value.value);
                if (write.tag != 1 || !text) continue;
                writes[op.record.text()].push_back({op.stamp(), *text});
                if (write.base) bases.emplace(op.record.text(), *write.base);
            }
        }
        for (const auto& [id, texts] : writes) {
            const auto original = RecordId::parse(id);
            ASSERT_TRUE(original) << where();
            const auto record = reference.records.find(RecordKey{*original, DocType::note()});
            ASSERT_NE(record, reference.records.end()) << where();
            const auto& winner = record->second.slots.size() > 1 ? record->second.slots[1]
                                                                  : std::optional<RegisterSlot>{};
            if (!winner || forgotten.count(id)) continue;
            const auto* won = std::get_if<std::string>(&winner->value.value);
            // A text some write carried on, or that won, is not lost: copy
            // ops of one copy note made on two devices, or one text typed
            // twice, count as one.
            std::set<std::string> carried_on;
            for (const auto& write : texts)
                if (bases.count({id, write.stamp.hlc})) carried_on.insert(write.text);
            for (const auto& write : texts) {
                if (write.stamp == winner->stamp || (won && *won == write.text) ||
                    carried_on.count(write.text))
                    continue;
                ++tally_.copies_checked;
                // The copy of this text, or of an equal text that lost with it.
                bool kept = false;
                for (const auto& same : texts) {
                    if (same.text != write.text) continue;
                    const auto copy = reference.records.find(
                        RecordKey{derive_copy_id(*original, same.stamp), DocType::note()});
                    if (copy == reference.records.end()) continue;
                    kept = true;
                    if (!copy->second.is_live()) break;  // the user deleted it
                    for (std::size_t d = 0; d < devices_.size(); ++d) {
                        auto live = repository::fetch(*devices_[d].conn, copy->first.id.uuid());
                        EXPECT_TRUE(live && *live) << where() << "device " << d << " lacks copy note "
                                                   << copy->first.id.text();
                    }
                    break;
                }
                EXPECT_TRUE(kept) << where() << "the text \"" << write.text << "\" written to "
                                  << id << " at " << write.stamp.hlc
                                  << " lost and was kept in no copy note";
            }
        }
    }

    // ---- starting over ----------------------------------------------------
    // Once the device has nothing waiting and has read the whole log, its
    // sync tables are thrown away and its device id retired; it installs a
    // new identity and joins again at its next pass (from the snapshot and
    // its tail, or the whole log), its notes still in the notebook. The relay
    // row of the old identity is mostly removed; otherwise it stays listed,
    // as a device that never comes back, and holds every later collect floor
    // at its cursor. No retired id is installed
    // again on the notebook: the engine refuses every one of them.
    void start_over(Device& device) {
        action_ = "start over";
        if (pick(0, 2) != 0) return reopen(device);
        for (int pass = 0; pass < 8 && !caught_up(device); ++pass) {
            sync_pass(device);
            if (::testing::Test::HasFatalFailure()) return;
        }
        action_ = "start over";
        if (!caught_up(device)) return;
        auto state = store::cursor::load(*device.conn);
        ASSERT_TRUE(state && *state) << where();
        const std::string old_id = (*state)->device.text();
        device.engine.reset();
        auto retired = quorvane_storage::write(*device.conn, [](quorvane_storage::Connection& conn) {
            return backup::reset_sync_tables(conn);
        });
        ASSERT_TRUE(retired && *retired) << where() << "nothing was retired";
        EXPECT_EQ((*retired)->device, old_id) << where();
        device.retired.push_back(old_id);
        ++tally_.resets;
        if ((*retired)->relay_row && pick(0, 5) != 0) {
            auto removed =
                fake_.account(kRelayAccount).remove_device(relay::RelayDeviceId{*(*retired)->relay_row});
            ASSERT_TRUE(removed) << where();
        }
        ASSERT_TRUE(store::schema::create(*device.conn)) << where();
        install_triggers(device);
        if (::testing::Test::HasFatalFailure()) return;
        for (const auto& id : device.retired) {
            auto again = engine::Engine::install_with(*device.conn, id, std::make_shared<backup::SessionCell>());
            ASSERT_FALSE(again) << where() << "the retired id " << id << " was installed again";
            ASSERT_TRUE(again.error().is<SyncError::RetiredSyncIdentity>()) << where() << again.error().debug();
            ++tally_.retired_refused;
        }
        auto installed = engine::Engine::install_with(*device.conn, device_id(100 + static_cast<int>(++resets_)),
                                                      std::make_shared<backup::SessionCell>());
        ASSERT_TRUE(installed) << where() << installed.error().debug();
        device.engine.emplace(std::move(*installed));
        device.just_adopted = false;
        expect_identity_not_retired(device);
        // Its notes are still here, and go back through a join.
        begin_join(device);
    }
    bool caught_up(Device& device) {
        auto waiting = store::outbox::len(*device.conn);
        auto merged = relay::merged_to(*device.conn);
        EXPECT_TRUE(waiting && merged) << where();
        return waiting && merged && *waiting == 0 && merged->position == fake_.head(kRelayAccount);
    }
    // The identity the notebook runs under is none it retired.
    void expect_identity_not_retired(Device& device) {
        if (device.retired.empty()) return;
        auto state = store::cursor::load(*device.conn);
        ASSERT_TRUE(state && *state) << where();
        const std::string id = (*state)->device.text();
        EXPECT_EQ(std::count(device.retired.begin(), device.retired.end(), id), 0)
            << where() << "device " << index_of(device) << " runs under its retired id " << id;
        auto retired = backup::is_retired(*device.conn, id);
        ASSERT_TRUE(retired) << where();
        EXPECT_FALSE(*retired) << where() << "the notebook lists its own identity as retired";
    }

    // ---- compaction -----------------------------------------------------
    // The device decides as the sync client would, though without the
    // cooldown (a run spans days, not the weeks the cooldown paces), and now
    // and then compacts against the decision: the library's own refusals
    // must then hold. While the chunks travel the writer is free, so the
    // device may edit or pass meanwhile, or another device compacts first
    // (`racing`) and this commit meets GenerationConflict. `insist` compacts
    // whatever the decision.
    void compact(Device& device, bool racing = false, bool insist = false) {
        const std::string what = racing ? "another device compacts meanwhile" : "compact";
        action_ = what;
        if (device.join_stash) return;  // as the sync client: not before its join went through
        auto relay_state = device.relay->state();
        ASSERT_TRUE(relay_state) << where() << relay_state.error().debug();
        auto inputs = compaction::inputs_from_local(*device.conn, *relay_state, device.just_adopted, {},
                                                    device_now(device));
        ASSERT_TRUE(inputs) << where() << inputs.error().debug();
        using Decided = compaction::CompactDecision::Kind;
        const auto decision = compaction::decide(*inputs);
        if (!decision.is(Decided::Compact)) {
            ++tally_.declined;
            if (!racing && !insist && pick(0, 7) != 0) return;
            action_ += " against the decision " + std::to_string(static_cast<int>(decision.kind));
        }
        device.just_adopted = false;
        if (!racing) {
            auto limits = fake_.limits(kRelayAccount);
            limits.cut_log_at_commit = pick(0, 2) != 0;
            fake_.set_limits(kRelayAccount, limits);
        }
        auto records_before = store::meta::load_all(*device.conn);
        ASSERT_TRUE(records_before) << where() << records_before.error().debug();
        const auto before = whole_dump(*device.conn);
        const std::uint64_t floor_before = fake_.floor(kRelayAccount);
        // A device that has not read the log to its head may not compact.
        const auto merged_before = relay::merged_to(*device.conn);
        const bool behind_head = !merged_before || merged_before->position < fake_.head(kRelayAccount);
        std::uint64_t generation_at_upload = fake_.generation(kRelayAccount);
        const std::size_t met_before = device.relay->injected().size();
        // What ran between the turns met faults of its own: they are left out.
        std::size_t between_from = 0, between_to = 0;
        bool between = false;
        int turns = 0;
        const bool interleave = !racing && !insist && pick(0, 2) == 0;
        const relay::WriterTurn writer = [&](const relay::WriterStep& step) {
            step(*device.engine, *device.conn);
            // The second turn checked, built and sealed; the upload comes next.
            if (++turns == 2 && interleave) {
                between = true;
                between_from = device.relay->injected().size();
                between_turns(device);
                between_to = device.relay->injected().size();
                generation_at_upload = fake_.generation(kRelayAccount);
            }
            return true;
        };
        auto done = relay::compact_once(writer, *device.relay, key_);
        if (::testing::Test::HasFatalFailure()) return;
        action_ = what + (between ? ", with work between its turns" : "");
        const auto injected = device.relay->injected();
        const auto met = [&](quorvane::testing::FaultKind kind) {
            for (std::size_t i = met_before; i < injected.size(); ++i) {
                if (between && i >= between_from && i < between_to) continue;
                if (injected[i].applied && injected[i].kind == kind) return true;
            }
            return false;
        };
        const auto unchanged = [&] {
            if (between) return;
            const auto after = whole_dump(*device.conn);
            ASSERT_EQ(after, before) << where() << "a compaction not recorded changed the notebook: "
                                     << first_difference(before, after);
        };
        // A commit whose answer was lost left out tombstones all the same:
        // devices that adopt the snapshot drop them.
        if ((!done || done->is<relay::Compacted::Conflict>()) &&
            fake_.generation(kRelayAccount) > generation_at_upload)
            left_out_of_the_relays_snapshot(*records_before);
        if (!done) {
            using quorvane::testing::FaultKind;
            using Kind = relay::RelayError::Kind;
            const std::string why = done.error().debug();
            const auto* local = done.error().get_if<relay::DriveError::Local>();
            const auto* refused = done.error().get_if<relay::DriveError::Relay>();
            const bool refusal =
                local && ((local->error.is<SyncError::OutboxNotDrained>() &&
                           decision.is(Decided::OutboxNotDrained)) ||
                          (local->error.is<SyncError::DeleteNotPulledBack>() &&
                           decision.is(Decided::DeleteNotPulledBack)) ||
                          (local->error.is<SyncError::RestoreHeld>() && decision.is(Decided::RestoreHeld)) ||
                          // Behind the head, or the read of the head met a damaged page.
                          (local->error.is<SyncError::NotCaughtUp>() &&
                           (behind_head || met(FaultKind::CursorBelow) || met(FaultKind::HasMoreWithoutProgress) ||
                            met(FaultKind::ServeOlder) || met(FaultKind::DeliverTwice))));
            // A damaged page met by the compaction's own reads (the check at
            // the cursor) is refused as it is in a pass.
            const bool relay_fault =
                refused && ((refused->error.kind == Kind::Unavailable && met(FaultKind::FailBefore)) ||
                            (refused->error.kind == Kind::Transport && met(FaultKind::LoseAnswer)) ||
                            (refused->error.kind == Kind::Malformed &&
                             (met(FaultKind::CursorBelow) || met(FaultKind::HasMoreWithoutProgress) ||
                              met(FaultKind::ServeOlder))));
            ASSERT_TRUE(refusal || relay_fault) << where() << "the compaction failed: " << why;
            return unchanged();
        }
        if (done->is<relay::Compacted::Conflict>()) {
            ++tally_.conflicts;
            return unchanged();
        }
        const auto& committed = *done->get_if<relay::Compacted::Committed>();
        ++tally_.compactions;
        tally_.collected += committed.collected;
        EXPECT_EQ(fake_.generation(kRelayAccount), committed.generation) << where();
        auto row = store::cursor::load(*device.conn);
        ASSERT_TRUE(row && *row) << where();
        EXPECT_EQ(static_cast<std::uint64_t>((*row)->generation), committed.generation)
            << where() << "the notebook did not record the generation the relay committed";
        auto records_after = store::meta::load_all(*device.conn);
        ASSERT_TRUE(records_after) << where() << records_after.error().debug();
        std::set<RecordKey> held;
        for (const auto& [record, carried] : *records_after) held.insert(RecordKey{record.id, record.doc});
        std::uint64_t vanished = 0;
        for (const auto& [record, carried] : *records_before) {
            const RecordKey key{record.id, record.doc};
            if (record.is_live() || !record.deleted || held.count(key)) continue;
            ++vanished;
            collected_.insert_or_assign(key, *record.deleted);
        }
        if (!between) {
            EXPECT_EQ(vanished, committed.collected)
                << where() << "the notebook dropped other records than those the snapshot left out";
        }
        // Devices the commit's cut left below the log meet CursorGone next.
        const std::uint64_t floor = fake_.floor(kRelayAccount);
        if (floor > floor_before)
            for (auto& other : devices_) {
                auto merged = relay::merged_to(*other.conn);
                ASSERT_TRUE(merged) << where();
                if (merged->position < floor && merged->position > 0) ++tally_.cut_behind;
            }
    }

    void left_out_of_the_relays_snapshot(const std::vector<std::pair<RecordMeta, std::optional<store::meta::Carried>>>& records) {
        auto view = fake_.account(kRelayAccount);
        auto snapshot = relay::download_snapshot(view, key_, 0);
        ASSERT_TRUE(snapshot && *snapshot) << where() << "the relay's snapshot does not open";
        for (const auto& [record, carried] : records) {
            const RecordKey key{record.id, record.doc};
            if (record.is_live() || !record.deleted || (*snapshot)->state.records.count(key)) continue;
            collected_.insert_or_assign(key, *record.deleted);
        }
    }

    // What a device does while its compaction's chunks travel.
    void between_turns(Device& device) {
        ++tally_.writes_between;
        const int roll = pick(0, 3);
        if (roll == 0) return edit(device);
        if (roll == 1) return sync_pass(device);
        std::vector<std::size_t> others;
        for (std::size_t d = 0; d < devices_.size(); ++d)
            if (&devices_[d] != &device) others.push_back(d);
        if (others.empty()) return;
        ++tally_.races;
        Device& rival = devices_[others[static_cast<std::size_t>(pick(0, static_cast<int>(others.size()) - 1))]];
        // Only a device that read the log to its head compacts: the rival
        // is brought there first, as its client would before trying.
        for (int tries = 0; tries < 8 && !::testing::Test::HasFatalFailure(); ++tries) {
            const auto merged = relay::merged_to(*rival.conn);
            if (merged && merged->position >= fake_.head(kRelayAccount)) break;
            sync_pass(rival);
        }
        if (::testing::Test::HasFatalFailure()) return;
        compact(rival, true);
    }

    // After a pass that went through: one that adopted a snapshot is a join
    // from it and its tail when the device had read nothing before, else a
    // device that met the log cut below it.
    // An adoption drops the waiting ops it cannot replay (their record was
    // deleted or left out meanwhile): those never reach the relay.
    void after_pass(Device& device, const std::optional<engine::Bootstrapped>& adopted, bool had_read,
                    const std::vector<std::string>& outbox_before) {
        if (adopted) {
            ++(had_read ? tally_.adoptions : tally_.snapshot_joins);
            tally_.refused_at_adoption += adopted->refused;
            device.just_adopted = true;
            note_dropped(device, outbox_before);
        }
        expect_collected_stay_gone(device);
    }
    void note_dropped(Device& device, const std::vector<std::string>& outbox_before) {
        const auto outbox = outbox_ids(device);
        const std::set<std::string> left(outbox.begin(), outbox.end());
        for (const auto& id : outbox_before)
            if (!left.count(id)) dropped_at_adoption_.insert(id);
    }
    std::pair<std::int64_t, std::int64_t> snapshot_mark(Device& device) {
        auto row = store::cursor::load(*device.conn);
        EXPECT_TRUE(row && *row) << where();
        return row && *row ? std::pair{(*row)->generation, (*row)->watermark} : std::pair<std::int64_t, std::int64_t>{};
    }
    std::vector<std::string> outbox_ids(Device& device) {
        return compacting_ ? dump_rows(*device.conn, "SELECT \"opID\" FROM \"sync_outbox\"")
                           : std::vector<std::string>{};
    }
    bool has_read(Device& device) {
        auto merged = relay::merged_to(*device.conn);
        EXPECT_TRUE(merged) << where();
        return merged && merged->position > 0;
    }

    // A tombstone a compaction left out never lets its record come back:
    // wherever it is live again, a write newer than its delete brought it.
    void expect_collected_stay_gone(Device& device) {
        for (const auto& [key, deleted] : collected_) {
            bool live = false;
            if (key.doc == DocType::note()) {
                auto found = repository::fetch(*device.conn, key.id.uuid());
                ASSERT_TRUE(found) << where();
                live = found->has_value();
            } else if (key.doc == DocType::category()) {
                const auto rows = category_rows(device);
                live = std::any_of(rows.begin(), rows.end(), [&](const categories::Ordered& row) {
                    return row.first.id == key.id.uuid();
                });
            }
            if (!live || written_after(key, deleted)) continue;
            ADD_FAILURE() << where() << "device " << index_of(device) << " holds " << key.id.text()
                          << " live again, though its tombstone was collected and no later write made it";
        }
    }
    bool written_after(const RecordKey& key, const Stamp& deleted) {
        for (const auto& op : opened_journal())
            if (op.record == key.id && op.doc == key.doc && !op.is_delete && op.stamp() > deleted)
                return true;
        return false;
    }
    // Whether a stored metadata row (as shared_view dumps it) is of a
    // collected record: those are gone where a snapshot left them out and
    // still held elsewhere until that device compacts or adopts.
    bool collected_row(const std::string& row) const {
        for (const auto& [key, deleted] : collected_)
            if (row.rfind(std::to_string(key.doc.code()) + " | '" + key.id.text() + "' | ", 0) == 0)
                return true;
        return false;
    }

    // A fresh device part-way through; it reads the whole log from the start.
    void join() {
        action_ = "a device joins";
        ++tally_.joined;
        open_device(static_cast<int>(devices_.size()));
        if (::testing::Test::HasFatalFailure() || !compacting_ || pick(0, 1)) return;
        Device& device = devices_.back();
        action_ = "a device holding notes joins";
        for (int n = pick(1, 4); n > 0; --n) {
            Entry entry = Entry::make(fresh_id(), some_text(),
                                      device_now(device) - std::chrono::minutes(pick(0, 600)));
            entry.updatedAt = entry.createdAt + std::chrono::minutes(pick(0, 60));
            ASSERT_TRUE(repository::upsert(*device.conn, entry)) << where();
            held_notes_.push_back(entry.id);
            device.held.push_back(entry.id);
        }
        begin_join(device);
        // Edited again before the join's first pass: the row is newer than the stash.
        if (pick(0, 1)) {
            auto row = repository::fetch(*device.conn, held_notes_.back());
            ASSERT_TRUE(row && *row) << where();
            Entry entry = **row;
            entry.text = some_text();
            entry.updatedAt = device_now(device);
            ASSERT_TRUE(repository::upsert(*device.conn, entry)) << where();
        }
    }

    // The stash a join keeps from its start: the notebook's rows as seeds.
    void begin_join(Device& device) {
        auto stash = migrate::seed_records_from_store(*device.conn, device_now(device));
        ASSERT_TRUE(stash) << where() << stash.error().debug();
        device.join_stash = std::move(*stash);
    }

    // A join of a device that holds notes: the account read to its end while
    // newer local notes are kept, then what the account lacks or holds older
    // replayed and pushed. It fails only on a fault met in it, and then it
    // has replayed nothing: it runs again at the device's next pass.
    void join_holding(Device& device) {
        action_ = "a join holding notes";
        const bool armed = maybe_arm(device);
        const std::size_t met_before = device.relay->injected().size();
        const bool had_read = has_read(device);
        const auto outbox_before = outbox_ids(device);
        const auto snapshot_before = snapshot_mark(device);
        // The notes only this device holds that sync has not seen yet (the
        // device may have edited some meanwhile).
        std::vector<Uuid> waiting;
        for (const auto& id : device.held) {
            auto record = store::meta::load(*device.conn, DocType::note(), RecordId(id));
            ASSERT_TRUE(record) << where();
            if (!*record) waiting.push_back(id);
        }
        const migrate::JoinArgs args{pass_options(index_of(device)), *device.relay, key_, *device.join_stash, 16};
        auto joined = migrate::join_reconcile(*device.engine, *device.conn, args, device_now(device));
        if (armed) disarm(device);
        if (joined) {
            device.held.clear();
            ++tally_.joins_holding;
            tally_.replayed += joined->replay.added + joined->replay.updated;
            device.join_stash.reset();
            return after_pass(device, joined->adoption, had_read, outbox_before);
        }
        ++tally_.joins_failed;
        if (snapshot_mark(device) != snapshot_before) note_dropped(device, outbox_before);
        const std::string why = joined.error().debug();
        const auto injected = device.relay->injected();
        const bool met = std::any_of(injected.begin() + static_cast<std::ptrdiff_t>(met_before), injected.end(),
                                     [](const quorvane::testing::InjectedFault& f) { return f.applied; });
        const auto* local = joined.error().get_if<relay::DriveError::Local>();
        const bool not_caught_up = local && local->error.is<SyncError::NotCaughtUp>();
        const bool write_fault = armed && why.find("injected fault") != std::string::npos;
        ASSERT_TRUE(met || not_caught_up || write_fault) << where() << "the join failed: " << why;
        // Nothing replayed: the notes only this device holds still wait.
        for (const auto& id : waiting) {
            auto record = store::meta::load(*device.conn, DocType::note(), RecordId(id));
            ASSERT_TRUE(record) << where();
            EXPECT_FALSE(*record) << where() << "a failed join replayed " << id.text();
        }
    }

    // Every note a device held when it joined reached the account, unless
    // the user deleted it first there (then its delete did).
    void expect_held_notes_in_the_journal(const std::vector<Op>& journal) {
        action_ = "look for the notes held at a join in the journal";
        std::set<std::string> written;
        for (const auto& op : journal)
            if (op.doc == DocType::note()) written.insert(op.record.text());
        for (const auto& id : held_notes_) {
            ++tally_.held_checked;
            EXPECT_EQ(written.count(RecordId(id).text()), 1u)
                << where() << "the note " << id.text() << " held at a join never reached the account";
        }
    }

    // Faults off; passes on every device until nothing travels. Then a
    // device joins late and must come to hold what the others hold.
    void settle_over_relay() {
        faults_ = false;
        for (auto& device : devices_) device.relay->clear();
        bool late_joined = false;
        for (int round = 0; round < 8; ++round) {
            for (auto& device : devices_) {
                if (device.join_stash) {
                    join_holding(device);
                    if (::testing::Test::HasFailure()) return;
                    ASSERT_FALSE(device.join_stash) << where() << "the join did not go through without faults";
                }
                action_ = "drive device " + std::to_string(index_of(device));
                const bool had_read = has_read(device);
                const auto outbox_before = outbox_ids(device);
                auto driven = relay::drive_until_caught_up(*device.engine, *device.conn,
                                                           *device.relay, key_, device_now(device),
                                                           pass_options(index_of(device)), 500);
                ASSERT_TRUE(driven) << where() << driven.error().debug();
                after_pass(device, driven->adopted, had_read, outbox_before);
                if (::testing::Test::HasFailure()) return;
            }
            bool quiet = true;
            for (auto& device : devices_) {
                auto waiting = store::outbox::len(*device.conn);
                auto merged = relay::merged_to(*device.conn);
                ASSERT_TRUE(waiting && merged) << where();
                quiet = quiet && *waiting == 0 && merged->position == fake_.head(kRelayAccount);
            }
            if (quiet && !late_joined) {
                // The late device joins from a snapshot and the log after it.
                if (compacting_) {
                    compact(devices_[static_cast<std::size_t>(
                                pick(0, static_cast<int>(devices_.size()) - 1))],
                            false, true);
                    if (::testing::Test::HasFatalFailure()) return;
                    if (pick(0, 1)) save_new_note(devices_[0]);  // a tail after the snapshot
                }
                action_ = "a device joins once everything travelled";
                open_device(static_cast<int>(devices_.size()));
                if (::testing::Test::HasFatalFailure()) return;
                late_joined = true;
                continue;
            }
            if (quiet) {
                EXPECT_EQ(fake_.second_bodies(kRelayAccount), 0u)
                    << where() << "an op id reached the relay with two bodies";
                const auto journal = opened_journal();
                const auto [merging, forgets] = engine::split_forgets(journal);
                State reference;
                merge_into(reference, merging);
                expect_journal_merges_to_the_stored_records(reference);
                expect_every_committed_op_in_the_journal(journal);
                expect_held_notes_in_the_journal(journal);
                expect_losing_texts_kept_as_copies(reference, journal);
                note_deleted_categories(journal);
                return compare();
            }
        }
        FAIL() << where() << "ops still travelling after 8 rounds of driving";
    }

    // Drops the engine and resumes it from the file: the saved clock is all
    // that carries over.
    void reopen(Device& device) {
        action_ = "reopen";
        device.engine.reset();
        auto resumed =
            engine::Engine::resume_with(*device.conn, std::make_shared<backup::SessionCell>());
        ASSERT_TRUE(resumed) << where() << resumed.error().debug();
        device.engine.emplace(std::move(*resumed));
        expect_identity_not_retired(device);
    }

    // ---- fault injection ------------------------------------------------
    // Arms the trigger for the next write now and then; answers whether it did.
    bool maybe_arm(Device& device) {
        if (!faults_ || pick(0, 6) != 0) return false;
        const char* target = pick(0, 1) ? "sync_outbox" : "entry";
        const int k = pick(1, 3);
        auto armed = device.conn->execute_batch(
            "DELETE FROM \"conv_fault\"; INSERT INTO \"conv_fault\" VALUES ('" +
            std::string(target) + "', " + std::to_string(k) + ", 0)");
        EXPECT_TRUE(armed) << where();
        if (!armed) return false;
        action_ += std::string(" [fault on insert ") + std::to_string(k) + " into " + target + "]";
        return true;
    }
    void disarm(Device& device) {
        auto done = device.conn->execute_batch("DELETE FROM \"conv_fault\"");
        EXPECT_TRUE(done) << where();
    }

    // Runs one write; when it fails it must have been the injected fault,
    // and the notebook must be as it was.
    template <class Write>
    void guarded(Device& device, Write&& write) {
        const bool armed = maybe_arm(device);
        const auto before = armed ? whole_dump(*device.conn) : std::vector<std::string>{};
        const std::optional<SyncError> failed = write();
        if (armed) disarm(device);
        if (!failed) return;
        ASSERT_TRUE(armed) << where() << "write failed: " << failed->debug();
        ++tally_.failed_writes;
        ASSERT_NE(failed->debug().find("injected fault"), std::string::npos)
            << where() << failed->debug();
        const auto after = whole_dump(*device.conn);
        ASSERT_EQ(after, before) << where() << "a failed write changed the notebook: "
                                 << first_difference(before, after);
    }

    // ---- local edits --------------------------------------------------
    Timestamp device_now(const Device& device) const { return at_ms(now_ms_ + device.skew_ms); }

    // True when the write went through.
    template <class Body>
    bool mutate(Device& device, Body&& body) {
        bool done = false;
        guarded(device, [&]() -> std::optional<SyncError> {
            auto outcome = device.engine->mutate(*device.conn, device_now(device), body);
            if (!outcome) return std::move(outcome).error();
            done = true;
            return std::nullopt;
        });
        return done;
    }

    // Writes must find nothing to send: no op and no change at all.
    template <class Body>
    void expect_nothing_sent(Device& device, const char* what, Body&& body) {
        const auto before = whole_dump(*device.conn);
        auto sent = device.engine->mutate(*device.conn, device_now(device), body);
        ASSERT_TRUE(sent) << where() << what << ": " << sent.error().debug();
        ASSERT_FALSE(sent->has_value()) << where() << what << " sent an op";
        const auto after = whole_dump(*device.conn);
        ASSERT_EQ(after, before) << where() << what
                                 << " changed the notebook: " << first_difference(before, after);
    }

    std::vector<Uuid> live_ids(Device& device) {
        auto ids = repository::all_ids(*device.conn);
        EXPECT_TRUE(ids) << where();
        return ids ? *ids : std::vector<Uuid>{};
    }
    std::vector<categories::Ordered> category_rows(Device& device) {
        auto rows = categories::all_with_order(*device.conn);
        EXPECT_TRUE(rows) << where();
        return rows ? *rows : std::vector<categories::Ordered>{};
    }

    Uuid fresh_id() {
        char text[37];
        std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", ++minted_);
        return *Uuid::parse(text);
    }

    std::string some_text() {
        static const char* const kWords[] = {
            "milk", "call Ana", "caf\xc3\xa9", "", "plan \xF0\x9F\x93\x9D", "x"};
        std::string text = kWords[pick(0, 5)];
        if (pick(0, 2)) text += " " + std::to_string(pick(0, 9));
        return text;
    }

    std::optional<Timestamp> some_time() {
        if (pick(0, 2) == 0) return std::nullopt;
        return at_ms(kStartMs + 1'000LL * pick(-100'000, 100'000));
    }

    // Fills the fields an editor changes, keeping them as the editor would:
    // a time of day only with a date, a completion time only for a done to-do.
    void edit_fields(Entry& entry, Device& device) {
        if (pick(0, 1)) entry.text = some_text();
        if (pick(0, 3) == 0) entry.kind = static_cast<EntryKind>(pick(0, 2));
        if (pick(0, 3) == 0) {
            const auto rows = category_rows(device);
            entry.categoryID =
                rows.empty() || pick(0, 3) == 0
                    ? std::nullopt
                    : std::optional<Uuid>(
                          rows[static_cast<std::size_t>(pick(0, static_cast<int>(rows.size()) - 1))]
                              .first.id);
        }
        if (pick(0, 4) == 0) {
            entry.dueDate = some_time();
            entry.hasTime = entry.dueDate && pick(0, 1);
        }
        if (pick(0, 4) == 0) entry.done = !entry.done;
        if (pick(0, 5) == 0) {
            entry.alarmDate = some_time();
            entry.alarmEnabled = entry.alarmDate && pick(0, 1);
        }
        if (pick(0, 5) == 0) entry.isPinned = !entry.isPinned;
        if (pick(0, 7) == 0) entry.isLocked = !entry.isLocked;
        entry.completedAt = entry.kind == EntryKind::Todo && entry.done
                                ? std::optional<Timestamp>(device_now(device))
                                : std::nullopt;
        entry.updatedAt = device_now(device);
    }

    void edit(Device& device) {
        const int roll = pick(0, 99);
        if (roll < 18) return save_new_note(device);
        if (roll < 45) return edit_note(device);
        if (roll < 56) return delete_note(device);
        if (roll < 64) return recover_note(device);
        if (roll < 69) return delete_now(device);
        if (roll < 79) return save_category(device, true);
        if (roll < 88) return save_category(device, false);
        if (roll < 92) return delete_category(device);
        return set_setting(device);
    }

    void save_new_note(Device& device) {
        action_ = "save a new note";
        Entry entry = Entry::make(fresh_id(), some_text(),
                                  device_now(device) - std::chrono::minutes(pick(0, 180)));
        edit_fields(entry, device);
        save_and_resave(device, entry);
    }

    void edit_note(Device& device) {
        action_ = "edit a note";
        const auto ids = live_ids(device);
        if (ids.empty()) return save_new_note(device);
        const Uuid id = ids[static_cast<std::size_t>(pick(0, static_cast<int>(ids.size()) - 1))];
        auto found = repository::fetch(*device.conn, id);
        ASSERT_TRUE(found && *found) << where();
        Entry entry = **found;
        edit_fields(entry, device);
        save_and_resave(device, entry);
    }

    // Saving the same content twice: the second save finds nothing to send.
    void save_and_resave(Device& device, const Entry& entry) {
        bool saved = false;
        std::optional<Stamp> sent_at;
        mutate(device, [&](engine::Mutation& m) -> quorvane_sync::SyncResult<std::optional<Stamp>> {
            auto sent = m.save_entry(entry);
            saved = static_cast<bool>(sent);
            if (sent) sent_at = *sent;
            return sent;
        });
        if (::testing::Test::HasFatalFailure() || !saved) return;
        if (sent_at) {
            // A save is stamped above every value it replaces, whatever the
            // clocks read: each register it wrote holds its write.
            auto record = store::meta::load(*device.conn, DocType::note(), RecordId(entry.id));
            ASSERT_TRUE(record && *record) << where();
            auto waiting = store::outbox::pending(*device.conn, std::numeric_limits<std::uint64_t>::max());
            ASSERT_TRUE(waiting) << where();
            for (const auto& pending : *waiting) {
                if (pending.op.stamp() != *sent_at) continue;
                for (const auto& write : pending.op.writes) {
                    if (write.tag >= (*record)->slots.size()) continue;
                    const auto& slot = (*record)->slots[write.tag];
                    ASSERT_TRUE(slot && slot->stamp == *sent_at)
                        << where() << "a save lost register " << int(write.tag) << " to an older value";
                }
            }
        }
        if (pick(0, 3) != 0) return;
        action_ += ", then save it unchanged";
        expect_nothing_sent(device, "an unchanged save",
                            [&](engine::Mutation& m) { return m.save_entry(entry); });
    }

    void delete_note(Device& device) {
        action_ = "delete a note";
        const auto ids = live_ids(device);
        // Now and then an id this notebook does not hold live.
        const Uuid id =
            ids.empty() || pick(0, 9) == 0
                ? (minted_ > 0 ? pick_minted() : fresh_id())
                : ids[static_cast<std::size_t>(pick(0, static_cast<int>(ids.size()) - 1))];
        std::optional<Stamp> deleted;
        mutate(device, [&](engine::Mutation& m) -> quorvane_sync::SyncResult<std::optional<Stamp>> {
            auto sent = m.delete_entry(id);
            if (sent) deleted = *sent;
            return sent;
        });
        if (::testing::Test::HasFatalFailure() || !deleted) return;
        auto live = repository::fetch(*device.conn, id);
        ASSERT_TRUE(live) << where();
        // A delete is stamped above every value of the note, whatever the
        // clocks read.
        ASSERT_FALSE(*live) << where() << "a delete lost to the note's older values";
        if (pick(0, 3) != 0) return;
        action_ += ", then delete it again";
        expect_nothing_sent(device, "a second delete",
                            [&](engine::Mutation& m) { return m.delete_entry(id); });
    }

    Uuid pick_minted() {
        char text[37];
        std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", pick(1, minted_));
        return *Uuid::parse(text);
    }

    // Any trash row, the expired ones too (the listing hides those).
    std::vector<std::pair<Uuid, std::int64_t>> trash_ages(Device& device) {
        std::vector<std::pair<Uuid, std::int64_t>> out;
        auto stmt = quorvane_storage::Statement::prepare(
            *device.conn, "SELECT \"id\", \"deletedAt\" FROM \"deleted_entry\" ORDER BY \"id\"");
        EXPECT_TRUE(stmt) << where();
        while (stmt && stmt->step().value_or(false)) {
            out.emplace_back(*Uuid::parse(*stmt->row().text(0)), *stmt->row().integer(1));
        }
        return out;
    }

    void recover_note(Device& device) {
        action_ = "recover a note";
        const auto rows = trash_ages(device);
        if (rows.empty()) return delete_note(device);
        const auto& [id, deleted_at] =
            rows[static_cast<std::size_t>(pick(0, static_cast<int>(rows.size()) - 1))];
        const bool expired =
            trash::elapsed_ms(now_ms_ + device.skew_ms, deleted_at) >= 30LL * 86'400'000;
        if (expired) action_ += " trashed 30 days ago or more";
        std::optional<Stamp> recovered;
        const bool done =
            mutate(device, [&](engine::Mutation& m) -> quorvane_sync::SyncResult<std::optional<Stamp>> {
                auto sent = m.recover_entry(id);
                if (sent) recovered = *sent;
                return sent;
            });
        if (::testing::Test::HasFatalFailure() || !done) return;
        auto still = trash::fetch(*device.conn, id);
        ASSERT_TRUE(still) << where();
        if (expired) {
            ASSERT_FALSE(recovered) << where() << "an entry trashed 30 days ago or more came back";
            ASSERT_FALSE(*still) << where() << "an expired trash row stayed";
            ++tally_.expired_recovers;
            return;
        }
        if (!recovered) return;
        auto live = repository::fetch(*device.conn, id);
        ASSERT_TRUE(live) << where();
        // A recovery is stamped above the delete it undoes, whatever the
        // clocks read.
        ASSERT_TRUE(*live) << where() << "a recovery lost to the older delete";
        ASSERT_FALSE(*still) << where() << "a recovered note is still in the trash";
    }

    void delete_now(Device& device) {
        action_ = "delete a note now";
        const auto rows = trash_ages(device);
        if (rows.empty()) return delete_note(device);
        const Uuid id =
            rows[static_cast<std::size_t>(pick(0, static_cast<int>(rows.size()) - 1))].first;
        std::optional<trash::DeleteNow> outcome;
        mutate(device, [&](engine::Mutation& m) -> quorvane_sync::SyncResult<trash::DeleteNow> {
            auto done = m.delete_now(id);
            if (done) outcome = *done;
            return done;
        });
        if (::testing::Test::HasFatalFailure() || outcome != trash::DeleteNow::Deleted) return;
        auto still = trash::fetch(*device.conn, id);
        ASSERT_TRUE(still && !*still) << where() << "a note deleted now is still in the trash";
    }

    // Names fold alike in pairs ("Work" and "work "); the shortcuts clash
    // between devices, never inside one notebook, as the editor refuses that.
    void save_category(Device& device, bool fresh) {
        static const char* const kNames[] = {"Work", "work ", "Home", "home", "Ideas"};
        static const char* const kShortcuts[] = {"work", "work2", "w", "home", "i"};
        static const char* const kColours[] = {"#FF0000", "#00AA00", "#0000FF"};
        action_ = fresh ? "save a new category" : "edit a category";
        const auto rows = category_rows(device);
        if (!fresh && rows.empty()) fresh = true;
        const std::size_t index =
            fresh ? 0 : static_cast<std::size_t>(pick(0, static_cast<int>(rows.size()) - 1));
        categories::Category category = fresh ? categories::Category{fresh_id(), kNames[pick(0, 4)],
                                                                     "", kColours[pick(0, 2)], ""}
                                              : rows[index].first;
        std::int64_t order = fresh ? pick(0, 5) : rows[index].second;
        if (!fresh) {
            if (pick(0, 2) == 0) category.name = kNames[pick(0, 4)];
            if (pick(0, 1) == 0) category.colorHex = kColours[pick(0, 2)];
            if (pick(0, 3) == 0) category.about = some_text();
            if (pick(0, 3) == 0) order = pick(0, 5);
        }
        if (fresh || pick(0, 2) == 0) {
            const std::string wanted = kShortcuts[pick(0, 4)];
            const bool held =
                std::any_of(rows.begin(), rows.end(), [&](const categories::Ordered& other) {
                    return other.first.id != category.id &&
                           engine::stands_for(other.first.shortcut) == wanted;
                });
            if (!held)
                category.shortcut = wanted;
            else if (fresh)
                return;
        }
        mutate(device, [&](engine::Mutation& m) { return m.save_category(category, order); });
    }

    void delete_category(Device& device) {
        action_ = "delete a category";
        const auto rows = category_rows(device);
        if (rows.empty()) return;
        const Uuid id =
            rows[static_cast<std::size_t>(pick(0, static_cast<int>(rows.size()) - 1))].first.id;
        mutate(device, [&](engine::Mutation& m) { return m.delete_category(id); });
    }

    void set_setting(Device& device) {
        action_ = "change a setting";
        const auto specs = schema_of(DocType::settings());
        const auto& spec =
            specs[static_cast<std::size_t>(pick(0, static_cast<int>(specs.size()) - 1))];
        static const char* const kTexts[] = {"light", "dark", "newest", "oldest", "r", ""};
        const RegisterValue value = spec.kind == ValueKind::Bool
                                        ? RegisterValue::boolean(pick(0, 1) == 1)
                                        : RegisterValue::text(kTexts[pick(0, 5)]);
        mutate(device, [&](engine::Mutation& m) { return m.set_setting(spec.name, value); });
    }

    // ---- the relay ------------------------------------------------------
    // Hands every waiting op of the device to the relay log.
    void push(Device& device) {
        action_ = "push";
        auto waiting =
            store::outbox::pending(*device.conn, std::numeric_limits<std::uint64_t>::max());
        ASSERT_TRUE(waiting) << where() << waiting.error().debug();
        std::vector<Stamp> stamps;
        for (const auto& pending : *waiting) {
            relay_.push_back(pending.op);
            stamps.push_back(pending.op.stamp());
        }
        auto acked = store::outbox::ack(*device.conn, stamps);
        ASSERT_TRUE(acked) << where() << acked.error().debug();
        ASSERT_EQ(*acked, stamps.size()) << where();
    }

    // Applies the next page of the relay log: its ops shuffled, some twice,
    // some older ones served again.
    void pull(Device& device, int most) {
        action_ = "pull";
        const std::size_t end =
            std::min(relay_.size(), device.pulled + static_cast<std::size_t>(pick(0, most)));
        std::vector<Op> page(relay_.begin() + static_cast<std::ptrdiff_t>(device.pulled),
                             relay_.begin() + static_cast<std::ptrdiff_t>(end));
        const int repeats = pick(0, 2);
        for (int i = 0; i < repeats && !page.empty(); ++i)
            page.push_back(
                page[static_cast<std::size_t>(pick(0, static_cast<int>(page.size()) - 1))]);
        if (device.pulled > 0 && pick(0, 3) == 0)
            page.push_back(
                relay_[static_cast<std::size_t>(pick(0, static_cast<int>(device.pulled) - 1))]);
        std::shuffle(page.begin(), page.end(), rng_);

        auto waiting = store::outbox::len(*device.conn);
        ASSERT_TRUE(waiting) << where();
        const std::string token = std::to_string(seed_) + ":" + std::to_string(end);
        // The pass names no cursor while ops wait to be pushed; now and then
        // one is named anyway and must be refused.
        const bool refused = *waiting > 0 && pick(0, 9) == 0;
        if (refused) {
            action_ = "pull naming a cursor while ops wait";
            const auto before = whole_dump(*device.conn);
            auto applied = device.engine->apply_reaching(*device.conn, device_now(device), page,
                                                         token, std::nullopt);
            ASSERT_FALSE(applied) << where();
            ASSERT_TRUE(applied.error().is<SyncError::OutboxNotDrained>())
                << where() << applied.error().debug();
            const auto after = whole_dump(*device.conn);
            ASSERT_EQ(after, before) << where() << first_difference(before, after);
            return;
        }
        bool done = false;
        guarded(device, [&]() -> std::optional<SyncError> {
            auto applied = device.engine->apply_reaching(
                *device.conn, device_now(device), page,
                *waiting == 0 ? std::optional<std::string_view>(token) : std::nullopt,
                std::nullopt);
            if (!applied) return std::move(applied).error();
            done = true;
            tally_.applied += applied->applied;
            tally_.copies += applied->copies.size();
            return std::nullopt;
        });
        if (!done) return;
        device.pulled = end;
        merge_same_names(device);
    }

    // As the sync pass does after every page: categories that came to share
    // a name collapse into one.
    void merge_same_names(Device& device) {
        action_ = "merge same-name categories";
        guarded(device, [&]() -> std::optional<SyncError> {
            auto merged = device.engine->merge_same_names(*device.conn, device_now(device));
            if (!merged) return std::move(merged).error();
            tally_.categories_merged += merged->categories_removed;
            return std::nullopt;
        });
    }

    // No faults from here: every device pushes and pulls until nothing is
    // left to travel, the trash is swept alike, and every notebook agrees.
    void settle() {
        faults_ = false;
        for (int round = 0; round < 12; ++round) {
            for (auto& device : devices_) {
                push(device);
                if (::testing::Test::HasFatalFailure()) return;
            }
            for (auto& device : devices_) {
                while (device.pulled < relay_.size()) {
                    pull(device, 64);
                    if (::testing::Test::HasFatalFailure()) return;
                }
            }
            bool quiet = true;
            for (auto& device : devices_) {
                auto waiting = store::outbox::len(*device.conn);
                ASSERT_TRUE(waiting) << where();
                quiet = quiet && *waiting == 0 && device.pulled == relay_.size();
            }
            if (quiet) {
                note_deleted_categories(relay_);
                return compare();
            }
        }
        FAIL() << where() << "ops still travelling after 12 rounds";
    }

    void compare() {
        action_ = "compare the notebooks";
        for (auto& device : devices_) {
            auto swept = trash::sweep(*device.conn, now_ms_);
            ASSERT_TRUE(swept) << where();
        }
        // A device that never held a note live keeps no trash row for it, so
        // trash rows are compared between the devices that hold one, and a
        // trashed note is live nowhere. Their deletion times are left out:
        // the trash takes its own time for a deletion stamped after it (a
        // peer's clock a little ahead).
        // A collected tombstone is held only where no snapshot left it out
        // yet; that it stays deleted everywhere is checked on its own.
        const auto view_of = [&](Device& device) {
            SharedView view = shared_view(*device.conn);
            std::erase_if(view.meta, [&](const std::string& row) { return collected_row(row); });
            expect_collected_stay_gone(device);
            expect_identity_not_retired(device);
            return view;
        };
        const SharedView first = view_of(devices_[0]);
        ASSERT_FALSE(first.meta.empty()) << where() << "nothing was synced";
        std::map<std::string, std::pair<std::size_t, std::string>>
            trash_rows;  // id -> (device, row)
        std::set<std::string> live;
        for (const auto& row : first.entries) live.insert(row.substr(0, row.find(" | ")));
        for (std::size_t d = 0; d < devices_.size(); ++d) {
            const SharedView other = d == 0 ? first : view_of(devices_[d]);
            EXPECT_EQ(other.entries, first.entries)
                << where() << "device " << d
                << ", entries: " << first_difference(first.entries, other.entries);
            EXPECT_EQ(other.categories, first.categories)
                << where() << "device " << d
                << ", categories: " << first_difference(first.categories, other.categories);
            EXPECT_EQ(other.meta, first.meta)
                << where() << "device " << d
                << ", metadata: " << first_difference(first.meta, other.meta);
            expect_parked_behind_holders(*devices_[d].conn, d);
            expect_names_merged(*devices_[d].conn, d);
            for (const auto& whole : other.trashed) {
                const std::string row = whole.substr(0, whole.rfind(" | "));
                const std::string id = row.substr(0, row.find(" | "));
                EXPECT_EQ(live.count(id), 0u)
                    << where() << "device " << d << " holds a live note in its trash: " << row;
                const auto [held, fresh] = trash_rows.emplace(id, std::pair{d, row});
                if (!fresh && held->second.second != row &&
                    only_category_differs(held->second.second, row, first,
                                          ever_deleted_categories_)) {
                    ++tally_.trash_in_deleted_category;
                    continue;
                }
                EXPECT_TRUE(fresh || held->second.second == row)
                    << where() << "trash rows differ, device " << held->second.first << ": "
                    << held->second.second << "  vs  device " << d << ": " << row;
            }
        }
    }

    // Trashed entries change category without an op, only while the
    // same-name plan maps their category; once the survivor is renamed the
    // plan no longer maps a category deleted before it, and a trash row that
    // reached a device after its merge stays in the deleted category there.
    // Likewise a device that moved a trashed entry out of a deleted category
    // into its same-name twin keeps it there when an edit newer than the
    // delete brings the category back. Rows that differ in nothing else, one
    // of them in a category that is not live or was once deleted, are
    // counted, not failed.
    static bool only_category_differs(const std::string& a, const std::string& b,
                                      const SharedView& view,
                                      const std::set<std::string>& once_deleted) {
        auto fields = [](const std::string& row) {
            std::vector<std::string> out;
            std::size_t at = 0;
            while (true) {
                const auto next = row.find(" | ", at);
                out.push_back(
                    row.substr(at, next == std::string::npos ? std::string::npos : next - at));
                if (next == std::string::npos) return out;
                at = next + 3;
            }
        };
        auto left = fields(a), right = fields(b);
        constexpr std::size_t kCategoryColumn = 3;
        if (left.size() != right.size() || left.size() <= kCategoryColumn) return false;
        const std::string one = left[kCategoryColumn], other = right[kCategoryColumn];
        left[kCategoryColumn] = right[kCategoryColumn] = "";
        if (left != right) return false;
        auto is_live = [&](const std::string& category) {
            return std::any_of(
                view.categories.begin(), view.categories.end(),
                [&](const std::string& row) { return row.rfind(category + " | ", 0) == 0; });
        };
        auto deleted_once = [&](const std::string& category) {
            return category.size() > 2 &&
                   once_deleted.count(category.substr(1, category.size() - 2)) > 0;
        };
        return !is_live(one) || !is_live(other) || deleted_once(one) || deleted_once(other);
    }

    // The categories some op deleted, whatever came after.
    void note_deleted_categories(const std::vector<Op>& ops) {
        for (const auto& op : ops)
            if (op.doc == DocType::category() && op.is_delete)
                ever_deleted_categories_.insert(op.record.text());
    }

    // A category keeps a parked shortcut only while another one holds the
    // shortcut it claims.
    void expect_parked_behind_holders(quorvane_storage::Connection& conn, std::size_t d) {
        const auto rows = dump_rows(conn, "SELECT \"shortcut\" FROM \"category\" ORDER BY \"id\"");
        std::set<std::string> held;
        for (const auto& row : rows) {
            const std::string column = row.substr(1, row.size() - 2);
            if (engine::stands_for(column) == column) held.insert(column);
        }
        for (const auto& row : rows) {
            const std::string column = row.substr(1, row.size() - 2);
            const std::string claimed(engine::stands_for(column));
            if (claimed == column || claimed.empty()) continue;
            ++tally_.parked;
            EXPECT_EQ(held.count(claimed), 1u) << where() << "device " << d << " keeps " << claimed
                                               << " parked while nobody holds it";
        }
    }

    // Once merged, no two live categories share a name and nothing waits in
    // a merged-away category.
    void expect_names_merged(quorvane_storage::Connection& conn, std::size_t d) {
        auto plan = same_name::Plan::read(conn);
        ASSERT_TRUE(plan) << where() << plan.error().debug();
        EXPECT_TRUE(plan->groups.empty())
            << where() << "device " << d << " still holds " << plan->groups.size()
            << " groups of same-name categories";
        auto work = plan->has_work(conn);
        ASSERT_TRUE(work) << where() << work.error().debug();
        EXPECT_FALSE(*work) << where() << "device " << d
                            << " keeps notes in merged-away categories";
    }

    // ---- helpers --------------------------------------------------------
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    std::string where() const {
        return "seed " + std::to_string(seed_) + ", step " + std::to_string(step_) + " (" +
               action_ + "): ";
    }

    std::uint64_t seed_;
    std::mt19937_64 rng_;
    std::filesystem::path folder_;
    std::vector<Device> devices_;
    std::vector<Op> relay_;
    std::int64_t now_ms_ = kStartMs;
    std::size_t step_ = 0;
    std::string action_ = "open";
    int minted_ = 0;
    std::uint64_t resets_ = 0;
    bool faults_ = true;
    Tally tally_;
    std::map<std::string, std::uint64_t> restore_texts_;  // how the relay's restore was told
    std::set<std::string> ever_deleted_categories_;        // ids, for only_category_differs
    bool over_relay_ = false;
    bool compacting_ = false;
    std::map<RecordKey, Stamp> collected_;  // tombstones a compaction left out, with their delete
    std::set<std::string> dropped_at_adoption_;  // op ids an adoption took out of an outbox
    std::vector<Uuid> held_notes_;  // notes a device held before it joined
    quorvane::testing::ManualClock relay_clock_;
    quorvane::testing::FakeRelay fake_{relay_clock_.source()};
    AccountKey key_ = AccountKey::of(std::array<std::uint8_t, 32>{7, 7, 7});
};

// Runs one campaign per seed, each in a scratch folder of its own, and stops
// at the first seed that failed (its messages name the seed and the step).
template <class Body>
void for_each_seed(const char* prefix, std::size_t seeds, Body&& body) {
    const std::size_t first = env_count("QUORVANE_CONV_FIRST_SEED", 0);
    for (std::size_t seed = first; seed < first + seeds; ++seed) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        const std::filesystem::path folder = pattern;
        body(seed, folder);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        ASSERT_FALSE(::testing::Test::HasFailure()) << "seed " << seed;
    }
}

TEST(EngineConvergence, notebooks_agree_after_random_edits_pages_and_failed_writes) {
    const std::size_t seeds = env_count("QUORVANE_CONV_SEEDS", 6);
    const std::size_t steps = env_count("QUORVANE_CONV_STEPS", 2'000);
    Tally total;
    for_each_seed("qv-engine-conv", seeds, [&](std::size_t seed, const std::filesystem::path& folder) {
        Campaign campaign(seed, folder);
        campaign.run(steps);
        total.failed_writes += campaign.tally().failed_writes;
        total.applied += campaign.tally().applied;
        total.copies += campaign.tally().copies;
        total.expired_recovers += campaign.tally().expired_recovers;
        total.parked += campaign.tally().parked;
        total.categories_merged += campaign.tally().categories_merged;
        total.trash_in_deleted_category += campaign.tally().trash_in_deleted_category;
    });
    std::printf(
        "%zu seeds of %zu steps: %llu failed writes rolled back, %llu pulled ops merged, %llu "
        "conflict copies, "
        "%llu expired recoveries refused, %llu categories parked at the end, %llu same-name "
        "categories merged, "
        "%llu trash rows left in a deleted category\n",
        seeds, steps, static_cast<unsigned long long>(total.failed_writes),
        static_cast<unsigned long long>(total.applied),
        static_cast<unsigned long long>(total.copies),
        static_cast<unsigned long long>(total.expired_recovers),
        static_cast<unsigned long long>(total.parked),
        static_cast<unsigned long long>(total.categories_merged),
        static_cast<unsigned long long>(total.trash_in_deleted_category));
    if (steps >= 1'000) {
        EXPECT_GT(total.failed_writes, 0u);
        EXPECT_GT(total.copies, 0u);
        EXPECT_GT(total.categories_merged, 0u);
    }
}

TEST(EngineConvergence, notebooks_agree_after_passes_over_a_faulty_sealed_relay) {
    const std::size_t seeds = env_count("QUORVANE_CONV_SEEDS", 8);
    const std::size_t steps = env_count("QUORVANE_CONV_STEPS", 2'000) / 4;
    Tally total;
    for_each_seed("qv-relay-conv", seeds, [&](std::size_t seed, const std::filesystem::path& folder) {
        Campaign campaign(seed, folder, true);
        campaign.run(steps);
        total.failed_passes += campaign.tally().failed_passes;
        total.failed_writes += campaign.tally().failed_writes;
        total.applied += campaign.tally().applied;
        total.joined += campaign.tally().joined;
        total.bad_pages += campaign.tally().bad_pages;
        total.copies_checked += campaign.tally().copies_checked;
        total.committed += campaign.tally().committed;
        total.trash_in_deleted_category += campaign.tally().trash_in_deleted_category;
    });
    std::printf(
        "%zu seeds of %zu steps over the relay: %llu passes stopped by a fault, %llu of them at "
        "a page refused, %llu devices joined part-way, %llu losing texts found as copies, %llu "
        "committed ops found in the journal, %llu trash rows left in a once-deleted category\n",
        seeds, steps, static_cast<unsigned long long>(total.failed_passes),
        static_cast<unsigned long long>(total.bad_pages),
        static_cast<unsigned long long>(total.joined),
        static_cast<unsigned long long>(total.copies_checked),
        static_cast<unsigned long long>(total.committed),
        static_cast<unsigned long long>(total.trash_in_deleted_category));
    if (steps >= 250) {
        EXPECT_GT(total.failed_passes, 0u);
        EXPECT_GT(total.bad_pages, 0u);
        EXPECT_GT(total.committed, 0u);
    }
}

// The same campaign while devices compact the log at 50 ops: snapshots
// uploaded in chunks while the device edits or passes, races of two
// compacting devices, commits that cut the log below lagging devices, joins
// from a snapshot and its tail, and tombstones collected after their month.
TEST(EngineConvergence, notebooks_agree_while_devices_compact_the_log_over_a_faulty_sealed_relay) {
    const std::size_t seeds = env_count("QUORVANE_CONV_SEEDS", 8);
    const std::size_t steps = env_count("QUORVANE_CONV_STEPS", 2'000) / 4;
    Tally total;
    for_each_seed("qv-compact-conv", seeds, [&](std::size_t seed, const std::filesystem::path& folder) {
        Campaign campaign(seed, folder, true, true);
        campaign.run(steps);
        const Tally& t = campaign.tally();
        total.failed_passes += t.failed_passes;
        total.joined += t.joined;
        total.committed += t.committed;
        total.copies_checked += t.copies_checked;
        total.compactions += t.compactions;
        total.collected += t.collected;
        total.declined += t.declined;
        total.conflicts += t.conflicts;
        total.races += t.races;
        total.writes_between += t.writes_between;
        total.cut_behind += t.cut_behind;
        total.adoptions += t.adoptions;
        total.snapshot_joins += t.snapshot_joins;
        total.refused_at_adoption += t.refused_at_adoption;
        total.resets += t.resets;
        total.retired_refused += t.retired_refused;
        total.joins_holding += t.joins_holding;
        total.joins_failed += t.joins_failed;
        total.replayed += t.replayed;
        total.held_checked += t.held_checked;
        total.dropped_at_adoption += t.dropped_at_adoption;
    });
    const auto n = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    std::printf(
        "%zu seeds of %zu steps compacting: %llu compactions committed, %llu tombstones collected, "
        "%llu decisions not to compact, %llu GenerationConflict (%llu races), %llu edits or passes "
        "between a compaction's turns, %llu devices left below a cut log, %llu snapshots adopted "
        "after CursorGone, %llu joins from a snapshot and its tail (%llu devices joined), %llu "
        "passes stopped by a fault, %llu losing texts found as copies, %llu committed ops checked "
        "against the journal (%llu of them dropped by an adoption that could not replay %llu), "
        "%llu start-overs (%llu installs of a retired id refused), %llu joins of devices holding "
        "notes (%llu stopped by a fault and run again, %llu notes replayed, %llu held notes found "
        "in the journal)\n",
        seeds, steps, n(total.compactions), n(total.collected), n(total.declined), n(total.conflicts),
        n(total.races), n(total.writes_between), n(total.cut_behind), n(total.adoptions),
        n(total.snapshot_joins), n(total.joined), n(total.failed_passes), n(total.copies_checked),
        n(total.committed), n(total.dropped_at_adoption), n(total.refused_at_adoption), n(total.resets),
        n(total.retired_refused), n(total.joins_holding), n(total.joins_failed), n(total.replayed),
        n(total.held_checked));
    if (steps >= 250 && seeds >= 8) {
        EXPECT_GT(total.compactions, 0u);
        EXPECT_GT(total.conflicts, 0u);
        EXPECT_GT(total.adoptions, 0u);
        EXPECT_GT(total.snapshot_joins, 0u);
        EXPECT_GT(total.collected, 0u);
        EXPECT_GT(total.resets, 0u);
        EXPECT_GT(total.joins_holding, 0u);
    }
}

TEST(EngineConvergence, every_device_stops_at_a_relay_restored_from_an_older_copy) {
    const std::size_t seeds = env_count("QUORVANE_CONV_SEEDS", 6);
    const std::size_t steps = env_count("QUORVANE_CONV_STEPS", 2'000) / 8;
    std::map<std::string, std::uint64_t> texts;
    for_each_seed("qv-restore-conv", seeds, [&](std::size_t seed, const std::filesystem::path& folder) {
        Campaign campaign(seed, folder, true);
        campaign.run_restore(steps);
        for (const auto& [text, n] : campaign.restore_texts()) texts[text] += n;
    });
    for (const auto& [text, n] : texts)
        std::printf("%llu devices stopped with %s\n", static_cast<unsigned long long>(n),
                    text.c_str());
}

}  // namespace
