// The sync pass end to end over the in-memory relay: device A makes 10,000
// edits (saves of 2,500 notes, four each) in its own notebook file; passes on
// A push them sealed in batches of 256 until A is caught up, then passes on a
// fresh device B pull and apply them in pages of 512. Prints ops per second
// end to end beside Engine::apply_reaching of the same, already opened, ops
// into a third notebook in the same page size (the ratio is the cost of
// sealing, the relay model and the passes), and the longest single pass,
// which bounds how long one pass held the writer connection.
// Takes no arguments.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_relay.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/setup.hpp"
#include "quorvane_sync/account/session.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"

namespace {

using namespace quorvane_sync;
using Clock = std::chrono::steady_clock;
using quorvane_storage::domain::Timestamp;

constexpr int kEdits = 10'000;
constexpr int kNotes = 2'500;
constexpr const char* kBenchAccount = "6F1C2B3A-0000-4000-8000-0000000000E5";

// Marked noreturn so that callers can dereference a result straight after the failed check without
// an else branch.
[[noreturn]] void give_up(const std::string& what) {
    std::fprintf(stderr, "sync_pass: %s\n", what.c_str());
    std::exit(1);
}

// Builds a fixed, well-formed id: uuid_of(2, 7) gives 00000000-0000-4000-8002-000000000007. The
// block keeps device ids (1) and note ids (2) apart. The buffer is exactly 36 characters plus the
// terminator, so block must keep 8000 + block at four digits and n must stay within twelve.
std::string uuid_of(int block, int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-%04d-%012d", 8000 + block, n);
    return text;
}

// Both members are filled by open_notebook, so its callers dereference them unchecked. The engine
// is declared after the connection and is therefore destroyed before it.
struct Notebook {
    std::optional<quorvane_storage::Connection> conn;
    std::optional<engine::Engine> engine;
};

Notebook open_notebook(const std::filesystem::path& file, int device, std::shared_ptr<backup::SessionCell> cell) {
    Notebook book;
    auto opened = quorvane_storage::setup::open(file.string(), quorvane_storage::setup::Role::Writer);
    if (!opened) give_up(opened.error().to_string());
    book.conn.emplace(std::move(*opened));
    // The sync tables are created before the engine is installed on the same connection; a failure
    // at either step ends the run.
    if (auto made = store::schema::create(*book.conn); !made) give_up(made.error().message());
    auto engine = engine::Engine::install_with(*book.conn, uuid_of(1, device), std::move(cell));
    if (!engine) give_up(engine.error().message());
    book.engine.emplace(std::move(*engine));
    return book;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The total includes registering the device, while longest_pass covers the sync_once calls alone.
struct Driven {
    double seconds = 0;
    double longest_pass = 0;
    int passes = 0;
};

// Passes on one device until it has nothing left to push or pull.
Driven drive(Notebook& book, const relay::SyncRelay& relay, const AccountKey& key, Timestamp now,
             const char* label) {
    relay::PassOptions options;
    options.label = label;
    options.batch = 256;
    options.page = 512;
    Driven driven;
    const auto start = Clock::now();
    auto device = relay::register_this_device_at(*book.engine, *book.conn, relay, key, label, now);
    if (!device) give_up(device.error().message());
    for (;;) {
        const auto pass_start = Clock::now();
        auto outcome = relay::sync_once(*book.engine, *book.conn, relay, key, *device, now, options);
        driven.longest_pass = std::max(driven.longest_pass, seconds_since(pass_start));
        if (!outcome) give_up(outcome.error().message());
        ++driven.passes;
        // Both conditions are needed: a pass may report nothing more to do while ops still wait,
        // or the reverse.
        if (!outcome->more && outcome->waiting == 0) break;
        // Guards against a loop that makes no progress. At one batch a pass, 10,000 ops need 40
        // passes, far below the cap. The check follows the break, so a run that settles on pass
        // 1,001 still succeeds.
        if (driven.passes > 1'000) give_up("the passes never caught up");
    }
    driven.seconds = seconds_since(start);
    return driven;
}

}  // namespace

int main() {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string, and the
    // folder path is copied from it only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-bench-pass-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) give_up("no temporary folder");
    const std::filesystem::path folder = pattern;
    // Declared before the notebooks, so on return from main it is destroyed after them and their
    // connections are gone before the folder is removed. The error_code overload keeps a failed
    // removal from throwing out of the destructor.
    struct Cleanup {
        std::filesystem::path folder;
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } cleanup{folder};

    const Timestamp now{std::chrono::milliseconds{1'783'762'600'000}};
    std::array<std::uint8_t, 32> key_bytes{};
    for (std::size_t i = 0; i < key_bytes.size(); ++i) key_bytes[i] = static_cast<std::uint8_t>(i + 1);
    // Both devices are driven with this one key, since B has to open what A sealed.
    const AccountKey key = AccountKey::of(key_bytes);
    quorvane::testing::ManualClock clock;
    quorvane::testing::FakeRelay fake(clock.source());
    const auto account = fake.account(kBenchAccount);

    auto cell = std::make_shared<backup::SessionCell>();
    Notebook a = open_notebook(folder / "a.db", 1, cell);
    Notebook b = open_notebook(folder / "b.db", 2, cell);
    Notebook reference = open_notebook(folder / "reference.db", 3, cell);

    for (int edit = 0; edit < kEdits; ++edit) {
        // Each round touches every note once before any is saved again: edit 2,503 is note 3,
        // version 1. The version in the text makes every save a real change.
        const int note = edit % kNotes;
        quorvane_storage::repository::Entry entry{.id = *quorvane_storage::domain::Uuid::parse(uuid_of(2, note)),
                                                  .text = "note " + std::to_string(note) + ", version " +
                                                          std::to_string(edit / kNotes)};
        entry.createdAt = entry.updatedAt = now - std::chrono::hours(1);
        auto saved = a.engine->mutate(*a.conn, now, [&](engine::Mutation& m) { return m.save_entry(entry); });
        if (!saved) give_up(saved.error().message());
    }
    std::vector<Op> ops;
    // Read before A's drive, which runs until nothing waits in the outbox. The ops are moved out
    // of the returned list only, so A still has them all to push.
    auto pending = store::outbox::pending(*a.conn, std::numeric_limits<std::uint64_t>::max());
    if (!pending) give_up(pending.error().message());
    for (auto& waiting : *pending) ops.push_back(std::move(waiting.op));

    // A finishes before B starts, so B finds the whole log on the relay and the two times can
    // simply be added.
    const Driven pushed = drive(a, account, key, now, "a");
    const Driven pulled = drive(b, account, key, now, "b");
    const double end_to_end = pushed.seconds + pulled.seconds;

    const auto apply_start = Clock::now();
    for (std::size_t at = 0; at < ops.size(); at += 512) {
        // The last page may be short, and subspan must not reach past the end: 10,000 ops make 19
        // pages of 512 and one of 272.
        const auto count = std::min<std::size_t>(512, ops.size() - at);
        auto applied = reference.engine->apply_reaching(*reference.conn, now, std::span<const Op>(ops).subspan(at, count),
                                                        std::nullopt, std::nullopt);
        if (!applied) give_up(applied.error().message());
    }
    const double apply_seconds = seconds_since(apply_start);

    std::printf("ops: %zu edits on A, pushed in batches of 256, pulled by B in pages of 512\n", ops.size());
    // Each op counts once, although its time covers both A's push and B's pull.
    std::printf("end to end: %.0f ops/s (A %d passes %.2f s, B %d passes %.2f s)\n",
                static_cast<double>(ops.size()) / end_to_end, pushed.passes, pushed.seconds, pulled.passes,
                pulled.seconds);
    std::printf("apply_reaching of the opened ops: %.0f ops/s (%.2f s)\n",
                static_cast<double>(ops.size()) / apply_seconds, apply_seconds);
    // A ratio of times, not of rates: 2.00 means the full path took twice as long as applying
    // alone.
    std::printf("end to end / apply_reaching time: %.2f\n", end_to_end / apply_seconds);
    std::printf("longest pass (writer held at most): %.1f ms\n",
                1'000.0 * std::max(pushed.longest_pass, pulled.longest_pass));
    return 0;
}
