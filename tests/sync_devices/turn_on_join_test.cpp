// A large notebook turned on for sync with the real program, then a second
// real device joining with the recovery code: the first device's turn-on
// compaction must run once its outbox has drained (it cannot run at the
// turn-on itself, while the notes are still going up), so that the joiner
// starts from the snapshot and reads only the log's tail, never every op.
//
// QUORVANE_TURN_ON_NOTES sets the notebook's size (3,000 unless set; the
// soak form runs 100,000); QUORVANE_TURN_ON_PULL_BYTES, when set, caps what
// one pull serves, so that a small notebook too is read back over more
// rounds than the turn-on's own passes run, as a large one is. The figures
// are printed for a run by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "device_steps.hpp"
#include "fake_service_process.hpp"
#include "notebook_install.hpp"
#include "notebook_view.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/setup.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "sign_in.hpp"
#include "test_device.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::uint64_t from_env(const char* name, std::uint64_t otherwise) {
    const char* set = std::getenv(name);
    if (!set || !*set) return otherwise;
    return std::strtoull(set, nullptr, 10);
}

long long ms_since(Clock::time_point start) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Checks `holds` until it does, each check after the last one answered;
// false when `bound` passed first. The bound is a give-up, not a timing.
bool until(const std::function<bool()>& holds, std::chrono::seconds bound) {
    const auto give_up = Clock::now() + bound;
    while (!holds()) {
        if (Clock::now() > give_up) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string note_id(std::uint64_t n) {
    char id[64];
    std::snprintf(id, sizeof id, "%08llX-0000-4000-8000-%012llX", static_cast<unsigned long long>(n >> 16),
                  static_cast<unsigned long long>(n));
    return id;
}

// The notebook a person has filled before turning sync on, written before
// the program first starts.
std::string fill_notebook(const std::filesystem::path& notebook, std::uint64_t count) {
    std::error_code ec;
    std::filesystem::create_directories(notebook.parent_path(), ec);
    std::filesystem::permissions(notebook.parent_path(), std::filesystem::perms::owner_all, ec);
    auto opened = quorvane_storage::setup::open(notebook.string(), quorvane_storage::setup::Role::Writer);
    if (!opened) return "opening the notebook: " + opened.error().to_string();
    const quorvane_storage::domain::Timestamp at{std::chrono::milliseconds{1'782'000'000'000}};
    auto wrote = quorvane_storage::write(*opened, [&](quorvane_storage::Connection& inside) {
        for (std::uint64_t n = 1; n <= count; ++n) {
            const auto id = quorvane_storage::domain::Uuid::parse(note_id(n));
            auto entry = quorvane_storage::repository::Entry::make(*id, "note " + std::to_string(n), at);
            auto put = quorvane_storage::repository::upsert(inside, entry);
            if (!put) return put;
        }
        return quorvane_storage::StorageResult<void>{};
    });
    if (!wrote) return "writing the notes: " + wrote.error().to_string();
    return {};
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The device's snapshot standing: the generation and watermark it started
// from, none when the file could not be read.
std::optional<quorvane_sync::store::cursor::CursorRow> standing(const std::filesystem::path& notebook) {
    auto opened = quorvane_storage::setup::open(notebook.string(), quorvane_storage::setup::Role::Reader);
    if (!opened) return std::nullopt;
    auto loaded = quorvane_sync::store::cursor::load(*opened);
    if (!loaded || !*loaded) return std::nullopt;
    return **loaded;
}

// Small reads beside the running program, each in a read transaction of
// its own: the ops waiting in the outbox, and the notes held.
std::optional<std::uint64_t> outbox_of(const std::filesystem::path& notebook) {
    auto opened = quorvane_storage::setup::open(notebook.string(), quorvane_storage::setup::Role::Reader);
    if (!opened) return std::nullopt;
    auto waiting = quorvane_sync::store::outbox::len(*opened);
    if (!waiting) return std::nullopt;
    return *waiting;
}

std::uint64_t notes_in(const std::filesystem::path& notebook) {
    auto opened = quorvane_storage::setup::open(notebook.string(), quorvane_storage::setup::Role::Reader);
    if (!opened) return 0;
    auto stmt = quorvane_storage::Statement::prepare(*opened, "SELECT COUNT(*) FROM \"entry\"");
    if (!stmt || !stmt->step().value_or(false)) return 0;
    return static_cast<std::uint64_t>(stmt->row().integer(0).value_or(0));
}

TEST(TurnOnJoin, a_large_notebook_compacts_once_drained_and_the_next_device_joins_from_the_snapshot) {
    const std::uint64_t count = from_env("QUORVANE_TURN_ON_NOTES", 3'000);
    const std::uint64_t pull_bytes = from_env("QUORVANE_TURN_ON_PULL_BYTES", 0);
    // Give-ups only, for a machine many times slower than usual.
    const auto bound = std::chrono::seconds(60 + count / 100);
    TempFolder dir;
    FakeServiceProcess service(service_fake_program(), dir.path());
    ASSERT_TRUE(service.ready());
    // Room for the largest form: its ops and its snapshot side by side.
    nlohmann::json limits{{"quotaBytes", 4ull << 30}, {"quotaOps", 10'000'000}};
    if (pull_bytes > 0) limits["pullByteBudget"] = pull_bytes;
    ASSERT_EQ(service.post(std::string("/__fake/relay/limits?account=") + kFakeAccount, limits)->status, 204);
    TestDevice a(dir.path() / "a", service.base(), "Desk A");
    TestDevice b(dir.path() / "b", service.base(), "Desk B");
    ASSERT_TRUE(a.keyring_ready() && b.keyring_ready());
    ASSERT_EQ(fill_notebook(a.notebook(), count), "");
    ASSERT_TRUE(a.start());
    ASSERT_EQ(sign_in(a, service), "");
    ASSERT_EQ(consent(a), "");

    const auto turn_on_start = Clock::now();
    const auto turned = a.invoke("sync_set_enabled", {{"enabled", true}});
    ASSERT_TRUE(turned && turned->contains("ok")) << (turned ? turned->dump() : "no answer") << a.log_tail();
    const long long turn_on_ms = ms_since(turn_on_start);
    const auto& result = (*turned)["ok"];
    ASSERT_EQ(result.value("outcome", ""), "first") << result.dump();
    ASSERT_TRUE(result["recoveryCode"].is_string()) << result.dump();
    const std::string code = result["recoveryCode"];

    // The drive loop pushes the seeded notes; the turn-on's compaction waits
    // for that, owed in the marks file.
    const auto drain_start = Clock::now();
    ASSERT_TRUE(until([&] { return outbox_of(a.notebook()) == std::uint64_t{0}; }, bound))
        << "the outbox never drained: " << a.log_tail();
    const long long drain_ms = ms_since(drain_start);
    const auto account_now = [&] {
        return service.get_json(std::string("/__fake/relay/account?account=") + kFakeAccount).value_or(nlohmann::json{});
    };
    const auto compaction_start = Clock::now();
    const auto marks = a.data() / "sync-compaction";
    ASSERT_TRUE(until(
        [&] {
            const auto now = account_now();
            return now.value("generation", 0ull) >= 1 && read_text(marks).find("owed") == std::string::npos;
        },
        bound))
        << "no compaction reached the relay; marks \"" << read_text(marks) << "\", relay " << account_now().dump()
        << a.log_tail();
    const long long compaction_ms = ms_since(compaction_start);
    const std::string marks_text = read_text(marks);
    EXPECT_NE(marks_text.rfind("-1", 0), 0u) << "the compaction is marked as done: " << marks_text;
    const auto relay_after = account_now();
    const std::uint64_t head = relay_after.value("head", 0ull);
    EXPECT_GE(head, count) << "every note went up as ops first";

    // The second device joins with the recovery code.
    ASSERT_TRUE(b.start());
    ASSERT_EQ(sign_in(b, service), "");
    ASSERT_EQ(consent(b), "");
    const auto join_start = Clock::now();
    const auto joined = b.invoke("sync_recover", {{"code", code}});
    ASSERT_TRUE(joined && joined->contains("ok")) << (joined ? joined->dump() : "no answer") << b.log_tail();
    ASSERT_EQ((*joined)["ok"].value("outcome", ""), "rejoined") << joined->dump();
    ASSERT_TRUE(until(
        [&] { return notes_in(b.notebook()) >= count && outbox_of(b.notebook()) == std::uint64_t{0}; },
        bound))
        << "the joiner never held every note: " << b.log_tail();
    const long long join_ms = ms_since(join_start);

    const auto view = read_notebook(b.notebook().string());
    ASSERT_EQ(view.texts.size(), count);
    EXPECT_EQ(view.texts.front().second.rfind("note ", 0), 0u);
    const auto joiner = standing(b.notebook());
    ASSERT_TRUE(joiner);
    EXPECT_GE(joiner->generation, 1) << "the joiner started from a snapshot";
    EXPECT_GE(static_cast<std::uint64_t>(joiner->watermark), count) << "the snapshot holds every seeded op";
    const std::uint64_t ops_read = view.position - static_cast<std::uint64_t>(joiner->watermark);
    EXPECT_LT(ops_read, count / 10 + 10) << "the joiner read the log's tail only";
    EXPECT_EQ(read_notebook(a.notebook().string()).texts, view.texts) << "both devices hold the same notes";

    std::printf("%llu notes: turn-on %lld ms, drain %lld ms, compaction %lld ms after the drain, join %lld ms, "
                "ops read by the joiner %llu (relay head %llu, snapshot watermark %lld)\n",
                static_cast<unsigned long long>(count), turn_on_ms, drain_ms, compaction_ms, join_ms,
                static_cast<unsigned long long>(ops_read), static_cast<unsigned long long>(head),
                static_cast<long long>(joiner->watermark));
    b.stop();
    a.stop();
}

// How a joiner is stopped: by a kill once a note of the account landed, or
// dead at the product's own crash point `crash_at`, counted from its start
// as its fault log counts them.
struct JoinStop {
    std::optional<std::uint64_t> crash_at;
};

std::uint64_t lines_in(const std::filesystem::path& path) {
    const std::string text = read_text(path);
    return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string last_line_of(const std::filesystem::path& path) {
    std::string text = read_text(path);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const auto at = text.rfind('\n');
    return at == std::string::npos ? text : text.substr(at + 1);
}

// The joiner signs in, agrees to sync and recovers with `code`, its crash
// points logged to `points`; it is stopped as `stop` says, holding some of
// the account's `count` notes but not all. Started again, every status it
// answers before it holds every note, the first read after the start among
// them, says it is still receiving, never idle or ok and never fully backed
// up; once it holds them all it is fully backed up. `passed` is how many
// crash points the stopped run passed.
void stopped_join_reads_receiving(FakeServiceProcess& service, TestDevice& joiner, const nlohmann::json& code,
                                  std::uint64_t count, std::chrono::seconds bound, JoinStop stop,
                                  const std::filesystem::path& points, std::uint64_t& passed) {
    std::vector<std::string> environment = {"QUORVANE_FAULT_LOG=" + points.string()};
    if (stop.crash_at) environment.push_back("QUORVANE_CRASH_AT=" + std::to_string(*stop.crash_at));
    ASSERT_TRUE(joiner.start({}, environment));
    ASSERT_EQ(sign_in(joiner, service), "");
    ASSERT_EQ(consent(joiner), "");
    const int port = joiner.host_port();
    const std::string token = joiner.token();
    std::thread joining([&] { (void)TestDevice::invoke_at(port, token, "sync_recover", {{"code", code}}); });
    const bool stopped = stop.crash_at ? until([&] { return joiner.ended_by_itself().has_value(); }, bound)
                                       : until([&] { return notes_in(joiner.notebook()) > 0; }, bound);
    joiner.kill();
    joining.join();
    passed = lines_in(points);
    const std::string stopped_at = last_line_of(points);
    ASSERT_TRUE(stopped) << (stop.crash_at ? "the joiner never reached its crash point" : "no note of the account landed");
    const std::uint64_t held = notes_in(joiner.notebook());
    ASSERT_GT(held, 0u) << "stopped before a note landed, at " << stopped_at;
    ASSERT_LT(held, count) << "the join ended before the stop";

    ASSERT_TRUE(joiner.start());
    std::uint64_t reads = 0;
    const auto give_up = Clock::now() + bound;
    for (;;) {
        const auto status = joiner.ok("sync_status");
        ASSERT_TRUE(status && (*status)["backup"].is_object()) << (status ? status->dump() : "no answer");
        const auto& backup = (*status)["backup"];
        if (backup.value("notes", 0ull) >= count) break;
        const std::string health = status->value("health", "");
        if (reads++ == 0) {
            EXPECT_EQ(health, "receiving") << "the first read after the start: " << status->dump();
        }
        EXPECT_FALSE(backup.value("fullyBackedUp", true)) << "with " << backup["notes"] << " of " << count << " notes";
        EXPECT_NE(health, "idle") << status->dump();
        EXPECT_NE(health, "ok") << status->dump();
        if (::testing::Test::HasFailure()) break;
        ASSERT_LT(Clock::now(), give_up) << "the join never went on: " << status->dump() << joiner.log_tail();
    }
    EXPECT_GT(reads, 0u);
    ASSERT_TRUE(until(
        [&] {
            const auto status = joiner.ok("sync_status");
            return status && (*status)["backup"].is_object() && (*status)["backup"].value("fullyBackedUp", false);
        },
        bound))
        << "the joiner never read fully backed up: " << joiner.log_tail();
    std::printf("%s: %llu notes; the join stopped (%s) with %llu held after %llu crash points; %llu status reads "
                "before it held them all\n",
                joiner.label().c_str(), static_cast<unsigned long long>(count),
                stop.crash_at ? ("at point " + std::to_string(*stop.crash_at) + ", " + stopped_at).c_str() : "kill -9",
                static_cast<unsigned long long>(held), static_cast<unsigned long long>(passed),
                static_cast<unsigned long long>(reads));
}

// The first device turns on with `count` notes; answers its recovery code
// once its outbox has drained (and, `compacted`, its compaction reached the
// relay).
void turned_on_with(FakeServiceProcess& service, TestDevice& first, std::uint64_t count, bool compacted,
                    std::chrono::seconds bound, nlohmann::json& code) {
    ASSERT_EQ(fill_notebook(first.notebook(), count), "");
    ASSERT_TRUE(first.start());
    ASSERT_EQ(sign_in(first, service), "");
    ASSERT_EQ(consent(first), "");
    const auto turned = first.invoke("sync_set_enabled", {{"enabled", true}});
    ASSERT_TRUE(turned && turned->contains("ok")) << (turned ? turned->dump() : "no answer") << first.log_tail();
    code = (*turned)["ok"]["recoveryCode"];
    ASSERT_TRUE(code.is_string()) << turned->dump();
    ASSERT_TRUE(until(
        [&] {
            const auto now = service.get_json(std::string("/__fake/relay/account?account=") + kFakeAccount);
            return outbox_of(first.notebook()) == std::uint64_t{0} && now &&
                   (!compacted || now->value("generation", 0ull) >= 1);
        },
        bound))
        << (compacted ? "no compaction reached the relay: " : "the outbox never drained: ") << first.log_tail();
}

// A join stopped by a kill while it adopts the account's snapshot, then
// started again, reads receiving until it holds every note.
TEST(TurnOnJoin, a_join_killed_while_it_adopts_the_account_reads_receiving_until_it_holds_every_note) {
    const std::uint64_t count = from_env("QUORVANE_JOIN_RESTART_NOTES", 20'000);
    const auto bound = std::chrono::seconds(120 + count / 100);  // give-ups only
    TempFolder dir;
    FakeServiceProcess service(service_fake_program(), dir.path());
    ASSERT_TRUE(service.ready());
    nlohmann::json limits{{"quotaBytes", 1ull << 30}, {"quotaOps", 1'000'000}};
    ASSERT_EQ(service.post(std::string("/__fake/relay/limits?account=") + kFakeAccount, limits)->status, 204);
    TestDevice a(dir.path() / "a", service.base(), "Desk A");
    TestDevice b(dir.path() / "b", service.base(), "Desk B");
    ASSERT_TRUE(a.keyring_ready() && b.keyring_ready());
    nlohmann::json code;
    ASSERT_NO_FATAL_FAILURE(turned_on_with(service, a, count, true, bound, code));
    std::uint64_t passed = 0;
    ASSERT_NO_FATAL_FAILURE(
        stopped_join_reads_receiving(service, b, code, count, bound, JoinStop{}, dir.path() / "b-points", passed));
    b.stop();
    a.stop();
}

// A join that reads the account's log page by page (the relay holds no
// snapshot), stopped after some pages by a kill, and on another device at
// the crash point where the killed one stood, reads receiving from the
// first status after the start until it holds every note.
TEST(TurnOnJoin, a_join_read_from_the_log_stopped_by_a_kill_or_a_crash_point_reads_receiving_until_it_holds_every_note) {
    const std::uint64_t count = from_env("QUORVANE_JOIN_RESTART_NOTES", 20'000) / 4;
    const auto bound = std::chrono::seconds(120 + count / 25);  // give-ups only
    TempFolder dir;
    FakeServiceProcess service(service_fake_program(), dir.path());
    ASSERT_TRUE(service.ready());
    // No snapshot fits, and a page holds a few dozen notes.
    nlohmann::json limits{{"quotaBytes", 1ull << 30}, {"quotaOps", 1'000'000}, {"maxSnapshotBytes", 1},
                          {"pullByteBudget", 16'384}};
    ASSERT_EQ(service.post(std::string("/__fake/relay/limits?account=") + kFakeAccount, limits)->status, 204);
    TestDevice a(dir.path() / "a", service.base(), "Desk A");
    TestDevice b(dir.path() / "b", service.base(), "Desk B");
    TestDevice c(dir.path() / "c", service.base(), "Desk C");
    ASSERT_TRUE(a.keyring_ready() && b.keyring_ready() && c.keyring_ready());
    nlohmann::json code;
    ASSERT_NO_FATAL_FAILURE(turned_on_with(service, a, count, false, bound, code));

    std::uint64_t killed_after = 0;
    ASSERT_NO_FATAL_FAILURE(stopped_join_reads_receiving(service, b, code, count, bound, JoinStop{},
                                                         dir.path() / "b-points", killed_after));
    const auto joined = standing(b.notebook());
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->generation, 0) << "the join read the log, no snapshot";
    b.stop();

    // The third device runs as the second did, to the point where the kill
    // found the second one and a few past it: well inside its pages.
    std::uint64_t crashed_after = 0;
    ASSERT_NO_FATAL_FAILURE(stopped_join_reads_receiving(service, c, code, count, bound,
                                                         JoinStop{killed_after + 5}, dir.path() / "c-points",
                                                         crashed_after));
    c.stop();
    a.stop();
}

}  // namespace
}  // namespace quorvane::testing
