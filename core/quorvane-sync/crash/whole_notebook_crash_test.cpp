// Whole-notebook operations (removing the notes, starting over, replacing,
// merging, forgetting an account) killed at a random moment. Each run copies a
// prepared 5,000-note notebook, runs one operation in a child process of this
// program against an in-process relay, kills the child with SIGKILL after a
// random delay (up to one and a half times the operation's own length, timed
// once uninterrupted), and reopens the notebook: it must read wholly as before
// or wholly as after (rows, trash, categories, sync tables, binding, retired
// identities, marks), and an installed identity must never be a retired one.
// Reopening does what the next launch does before anything drives: a merge's
// import stopped between two slices is finished first.
//
// QV_CRASH_RUNS sets the runs per operation (20 by default).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "crypto_fixtures.hpp"
#include "fake_relay.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/setup.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_storage/trash.hpp"
#include "quorvane_sync/moves/merge.hpp"
#include "quorvane_sync/moves/merge_import.hpp"
#include "quorvane_sync/backup/remove.hpp"
#include "quorvane_sync/moves/replace.hpp"
#include "quorvane_sync/backup/start_over.hpp"
#include "quorvane_sync/crypto/keyset.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/migrate/migrate.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/store/machine.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "test_child.hpp"

namespace quorvane_sync::testing {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::FakeRelay;
using quorvane::testing::ManualClock;
using quorvane_storage::Connection;
using quorvane_storage::domain::Timestamp;

constexpr int kNotes = 5'000;
constexpr std::int64_t kNowMs = 1'783'762'600'000;
const Timestamp kNow{std::chrono::milliseconds{kNowMs}};
const char* const kOtherAccount = "6F1C2B3A-0000-4000-8000-0000000000B2";
const char* const kNewDevice = "00000000-0000-4000-8000-000000000977";

std::string id_text(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

Connection open_at(const fs::path& folder) {
    auto opened = quorvane_storage::setup::open((folder / "quorvane.db").string(), quorvane_storage::setup::Role::Writer);
    if (!opened) throw std::runtime_error(opened.error().to_string());
    return std::move(*opened);
}

template <class T>
T must(quorvane_support::Result<T, SyncError> result) {
    if (!result) throw std::runtime_error(result.error().debug());
    return std::move(result).value();
}
void must(quorvane_support::Result<void, SyncError> result) {
    if (!result) throw std::runtime_error(result.error().debug());
}

std::string first_text(Connection& conn, const std::string& sql) {
    auto stmt = quorvane_storage::Statement::prepare(conn, sql);
    if (!stmt) return "error: " + stmt.error().to_string();
    auto more = stmt->step();
    if (!more || !*more) return "";
    if (auto number = stmt->row().integer(0)) return std::to_string(*number);
    auto text = stmt->row().text(0);
    return text ? *text : "";
}

bool has_table(Connection& conn, const std::string& name) {
    return first_text(conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = '" + name + "'") == "1";
}

std::string count_of(Connection& conn, const std::string& table) {
    return has_table(conn, table) ? first_text(conn, "SELECT COUNT(*) FROM \"" + table + "\"") : "-";
}

// What must be all-before or all-after; what the catch-up drive changes
// after the commit (cursor, outbox, relay row, backed-up stamp) is left out.
struct Picture {
    std::string text;
    std::string installed_device;
    std::string retired;
    bool operator==(const Picture& other) const { return text == other.text; }
};

Picture picture_of(const fs::path& folder) {
    Connection conn = open_at(folder);
    Picture p;
    const auto add = [&](const char* name, const std::string& value) { p.text += std::string(name) + "=" + value + "\n"; };
    add("entries", count_of(conn, "entry"));
    add("entry digest", first_text(conn, "SELECT COALESCE(SUM(LENGTH(\"text\") * (rowid % 97)), 0) || ':' || "
                                         "COALESCE(MAX(\"id\"), '') FROM \"entry\""));
    add("trash", count_of(conn, "deleted_entry"));
    add("categories", count_of(conn, "category"));
    p.installed_device = has_table(conn, "sync_state") ? first_text(conn, "SELECT \"deviceID\" FROM \"sync_state\"") : "";
    add("device", p.installed_device);
    add("core tables", must(store::schema::is_installed(conn)) ? "yes" : "no");
    add("records", count_of(conn, "sync_record_meta"));
    add("binding", has_table(conn, "backup_account")
                       ? first_text(conn, "SELECT \"account\" || '/' || \"boundBy\" FROM \"backup_account\"")
                       : "-");
    p.retired = has_table(conn, "backup_sync_identity")
                    ? first_text(conn, "SELECT group_concat(\"deviceID\") FROM (SELECT \"deviceID\" FROM "
                                       "\"backup_sync_identity\" WHERE \"retired\" = 1 ORDER BY 1)")
                    : "";
    add("retired", p.retired);
    add("shared before", count_of(conn, "backup_shared_before"));
    add("relay behind", count_of(conn, "backup_relay_behind"));
    add("carried", count_of(conn, "backup_carried_deletion"));
    return p;
}

enum class Op { Remove, StartOver, Replace, Merge, Forget };

const char* op_name(Op op) {
    switch (op) {
        case Op::Remove: return "remove";
        case Op::StartOver: return "start-over";
        case Op::Replace: return "replace";
        case Op::Merge: return "merge";
        case Op::Forget: return "forget";
    }
    return "?";
}

// The account's relay as every run sees it: the keyset with this device's
// wrap, nothing else.
struct Account {
    ManualClock clock;
    FakeRelay fake{clock.source()};
    quorvane::testing::FakeAccountRelay relay = fake.account(fixture_account().text());
    crypto::keyset::Created created = crypto::keyset::Keyset::create(fixture_account(), fixture_entropy());
    DeviceKey device_key = DeviceKey::of(counting32(0x40));
    Account() {
        created.keyset.add_device_wrap(created.account_key, fixture_device(), device_key);
        if (!relay.put_keyset({created.keyset.generation, created.keyset.encode()}, 0)) throw std::runtime_error("keyset");
    }
    backup::merge::Rebind rebind() {
        relay::PassOptions options;
        options.label = "desk";
        return backup::merge::Rebind{kNewDevice, {}, fixture_account(), relay, created.account_key, fixture_device(),
                                     device_key, options};
    }
};

std::shared_ptr<backup::SessionCell> signed_in_as(const std::string& account) {
    auto cell = std::make_shared<backup::SessionCell>();
    cell->set(backup::Session::signed_in(*AccountId::parse(account), "apple", std::nullopt));
    return cell;
}

// The rows a join set aside, folded back when the account is forgotten.
std::vector<migrate::SeedRecord> set_aside() {
    std::vector<migrate::SeedRecord> rows;
    for (int n = kNotes + 1; n <= kNotes + 200; ++n) {
        rows.push_back(migrate::SeedRecord::entry(quorvane_storage::repository::Entry::make(
            *quorvane_storage::domain::Uuid::parse(id_text(n)), "set aside " + std::to_string(n), kNow)));
    }
    return rows;
}

// Runs the operation to its end (or to the kill) on the notebook in `folder`.
void run_op(Op op, const fs::path& folder) {
    Connection conn = open_at(folder);
    auto cell = signed_in_as(fixture_account().text());
    backup::EngineSlot slot;
    if (must(store::schema::is_installed(conn))) slot.emplace(must(engine::Engine::resume_with(conn, cell)));
    Account account;
    switch (op) {
        case Op::Remove: must(backup::remove::remove_notes(slot, conn)); break;
        case Op::StartOver: {
            const auto report = must(backup::start_over::start_over(slot, conn, *cell));
            if (!report.started) throw std::runtime_error("the start over did not start");
            break;
        }
        case Op::Replace: {
            auto replaced = backup::replace::replace_with_account(slot, conn, cell, account.rebind(), kNow, false);
            if (!replaced) throw std::runtime_error(replaced.error().debug());
            if (replaced->drive_failure) throw std::runtime_error(replaced->drive_failure->debug());
            break;
        }
        case Op::Forget: {
            const auto forgot = must(backup::remove::forget_folding(slot, conn, fixture_account().text(), set_aside()));
            if (!forgot.forgotten) throw std::runtime_error("the account was not forgotten");
            break;
        }
        case Op::Merge: {
            auto merged = backup::merge::merge_into_account(slot, conn, cell, account.rebind(), kNow);
            if (!merged) throw std::runtime_error(merged.error().debug());
            if (merged->failure) throw std::runtime_error(merged->failure->debug());
            break;
        }
    }
}

// The prepared notebook of each operation.
void prepare(Op op, const fs::path& folder) {
    fs::create_directories(folder);
    Connection conn = open_at(folder);
    std::vector<quorvane_storage::repository::Entry> entries;
    for (int n = 1; n <= kNotes; ++n) {
        auto entry = quorvane_storage::repository::Entry::make(
            *quorvane_storage::domain::Uuid::parse(id_text(n)), "note " + std::to_string(n) + " of the crash notebook",
            Timestamp{std::chrono::milliseconds{kNowMs - 86'400'000 + n * 1'000}});
        entries.push_back(std::move(entry));
    }
    if (auto written = quorvane_storage::repository::upsert_many(conn, entries); !written)
        throw std::runtime_error(written.error().to_string());
    if (op == Op::Merge) return;

    // Synced: seeded, pushed and bound (to another account for a replacement).
    const std::string bound_to = op == Op::Replace ? kOtherAccount : fixture_account().text();
    auto cell = signed_in_as(bound_to);
    must(store::schema::create(conn));
    auto engine = must(engine::Engine::install_with(conn, id_text(901), cell));
    const auto seeds = must(migrate::seed_records_from_store(conn, kNow));
    must(migrate::import_records(engine, conn, seeds, kNow));
    ManualClock clock;
    FakeRelay fake{clock.source()};
    auto relay = fake.account(bound_to);
    relay::PassOptions options;
    options.label = "desk";
    const auto key = fixture_key();
    const auto drive = [&] {
        auto driven = relay::drive_until_caught_up(engine, conn, relay, key, kNow, options, 64);
        if (!driven || !driven->caught_up) throw std::runtime_error("the prepared notebook did not sync");
    };
    drive();
    const auto trash = [&](int from, int to) {
        for (int n = from; n <= to; ++n) {
            must(engine.mutate(conn, kNow, [&](engine::Mutation& m) {
                return m.delete_entry(*quorvane_storage::domain::Uuid::parse(id_text(n)));
            }));
        }
    };
    if (op == Op::Remove) {
        trash(1, 100);
        drive();
    }
    if (op == Op::StartOver) {
        trash(1, 50);  // the deletes wait: carried across
        if (auto dropped = conn.execute_batch("DROP TABLE \"backup_account\""); !dropped)
            throw std::runtime_error(dropped.error().to_string());
    }
}

// What the next launch does before anything drives: a merge's import left
// between its slices goes in. Answers whether one was left.
bool finish_as_a_launch(const fs::path& folder) {
    Connection conn = open_at(folder);
    if (!must(backup::merge::import_waits(conn))) return false;
    auto engine = must(engine::Engine::resume_with(conn, signed_in_as(fixture_account().text())));
    const migrate::LendWriter lend = [&](const migrate::SliceBody& body) { return body(engine, conn); };
    migrate::SeedReport report;
    if (!must(backup::merge::import_listed(lend, report))) throw std::runtime_error("the import waited, then did not");
    return true;
}

// A copy is another file, whose sync identity would stay unused: the copy
// records its own fingerprint, as if the notebook had been prepared there.
void copy_notebook(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to);
    fs::copy_file(from / "quorvane.db", to / "quorvane.db");
    Connection conn = open_at(to);
    if (has_table(conn, "sync_machine")) must(store::machine::record(conn));
}

int runs() {
    const char* set = std::getenv("QV_CRASH_RUNS");
    return set ? std::max(1, std::atoi(set)) : 20;
}

class WholeNotebookCrash : public ::testing::TestWithParam<Op> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qv-crash-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path root_;
};

TEST_P(WholeNotebookCrash, a_killed_operation_leaves_the_notebook_wholly_before_or_wholly_after) {
    const Op op = GetParam();
    const fs::path prepared = root_ / "prepared";
    prepare(op, prepared);
    const Picture before = picture_of(prepared);

    // One run to its end, in this process: the after picture and the length.
    copy_notebook(prepared, root_ / "reference");
    const auto started = std::chrono::steady_clock::now();
    run_op(op, root_ / "reference");
    const auto length = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    const Picture after = picture_of(root_ / "reference");
    ASSERT_FALSE(before == after);

    std::mt19937_64 random(std::random_device{}());
    int killed = 0, as_before = 0, as_after = 0, finished_at_launch = 0;
    const std::string self = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    for (int run = 0; run < runs(); ++run) {
        const fs::path folder = root_ / ("run-" + std::to_string(run));
        copy_notebook(prepared, folder);
        // Up to half as long again as the operation, counted from before the
        // child opens the notebook: the kill lands before the transaction,
        // inside it, or after it (during the catch-up drive).
        const auto delay = std::uniform_int_distribution<long long>(0, length.count() * 3 / 2)(random);
        const int status = quorvane::testing::run_test_in_child(
            "WholeNotebookCrashChild.run",
            {"QV_CRASH_DIR=" + folder.string(), std::string("QV_CRASH_OP=") + op_name(op),
             "QV_CRASH_DELAY_US=" + std::to_string(delay)},
            root_ / ("run-" + std::to_string(run) + ".stderr"));
        ASSERT_NE(status, -1);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
            ++killed;
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run << " failed, status " << status;
        }
        if (finish_as_a_launch(folder)) ++finished_at_launch;
        const Picture seen = picture_of(folder);
        if (seen == before) {
            ++as_before;
        } else if (seen == after) {
            ++as_after;
        } else {
            ADD_FAILURE() << op_name(op) << " run " << run << " after " << delay << " us left a mix:\n"
                          << seen.text << "before:\n" << before.text << "after:\n" << after.text;
        }
        if (!seen.installed_device.empty()) {
            EXPECT_EQ(seen.retired.find(seen.installed_device), std::string::npos)
                << "an identity installed although retired";
            // The engine resumes on the identity the notebook holds.
            Connection reopened = open_at(folder);
            auto resumed = engine::Engine::resume_with(reopened, signed_in_as(fixture_account().text()));
            ASSERT_TRUE(resumed) << op_name(op) << " run " << run << ": " << resumed.error().debug();
            EXPECT_EQ(resumed->clock().device().text(), seen.installed_device);
        }
        fs::remove_all(folder);
    }
    RecordProperty("killed", killed);
    std::fprintf(stderr, "%s: %d runs, %d killed, %d as before, %d as after (%d finished at launch; operation %lld us)\n",
                 op_name(op), runs(), killed, as_before, as_after, finished_at_launch,
                 static_cast<long long>(length.count()));
}

INSTANTIATE_TEST_SUITE_P(Operations, WholeNotebookCrash,
                         ::testing::Values(Op::Remove, Op::StartOver, Op::Replace, Op::Merge, Op::Forget),
                         [](const ::testing::TestParamInfo<Op>& info) {
                             std::string name = op_name(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The child's side: runs when the parent names it, and kills itself after
// the given delay whatever the operation is doing then.
TEST(WholeNotebookCrashChild, run) {
    const char* folder = std::getenv("QV_CRASH_DIR");
    const char* op = std::getenv("QV_CRASH_OP");
    const char* delay = std::getenv("QV_CRASH_DELAY_US");
    if (!folder || !op || !delay) GTEST_SKIP() << "run by the crash tests only";
    const Op chosen = std::string(op) == "remove"       ? Op::Remove
                      : std::string(op) == "start-over" ? Op::StartOver
                      : std::string(op) == "replace"    ? Op::Replace
                      : std::string(op) == "forget"     ? Op::Forget
                                                        : Op::Merge;
    const auto wait = std::chrono::microseconds(std::atoll(delay));
    std::thread([wait] {
        std::this_thread::sleep_for(wait);
        ::kill(::getpid(), SIGKILL);
    }).detach();
    run_op(chosen, folder);
    std::_Exit(0);
}

}  // namespace
}  // namespace quorvane_sync::testing
