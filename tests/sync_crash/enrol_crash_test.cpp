// A first-device enrolment stopped dead at each of its crash points in turn:
// the minting key's keychain write, the point after the relay accepted the
// keyset but before this device heard so, the account key's write, and the
// file writes inside each. A child enrols with QUORVANE_CRASH_AT=n; the next
// launch enrols again twice (the first time stopped at its own first point)
// and once more to settle. After each n: the relay accepted exactly one
// keyset and was never asked for another, the key this device keeps opens
// it, the stored account key is the one it yields, and a further run
// changes nothing.
//
// The relay here keeps the keyset in a file, so that it outlives the child
// (the in-memory relay dies with it); it knows only the keyset's two routes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include <quorvane_sync/crypto/keyset.hpp>

#include "auth/key_slots.hpp"
#include "folder_store.hpp"
#include "quorvane_support/faults.hpp"
#include "sync_client/turning_on/enrol.hpp"
#include "test_child.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::sync_crash {
namespace {

namespace fs = std::filesystem;
namespace relay = quorvane_sync::relay;
using quorvane::testing::read_file;
using RelayKind = relay::RelayError::Kind;

constexpr const char* kAccount = "0B1C2D3E-4F50-4617-8293-A4B5C6D7E8F9";
constexpr const char* kDevice = "5A1B2C3D-4E5F-4061-8172-93A4B5C6D7E8";
// Exit status by which crashed() tells a child stopped at a crash point from one that failed its
// test.
constexpr int kCrashed = 137;

void append_line(const fs::path& file, const std::string& line) {
    std::ofstream out(file, std::ios::app);
    out << line << '\n';
}

std::size_t lines_of(const fs::path& file) {
    const std::string text = read_file(file);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Keeps its whole state in the folder, so the child and the test process each build their own
// object and see the same relay. The file "keyset" holds the generation on its first line and the
// raw body after it; "asked" gets a line for each put, "accepted" one for each put that landed.
class FolderKeysetRelay final : public relay::SyncRelay {
public:
    explicit FolderKeysetRelay(fs::path folder) : folder_(std::move(folder)) { fs::create_directories(folder_); }

    relay::RelayResult<std::optional<relay::SealedKeyset>> fetch_keyset() const override {
        std::error_code ec;
        // No file means no keyset yet, which is a success holding an empty optional, not an error.
        if (!fs::exists(folder_ / "keyset", ec)) return std::optional<relay::SealedKeyset>();
        const std::string text = read_file(folder_ / "keyset");
        // Cut at the first line end alone, since the body is raw bytes and may hold more of them.
        // For a generation of 1, cut is 1 and the body starts at index 2.
        const auto cut = text.find('\n');
        relay::SealedKeyset sealed;
        sealed.generation = std::stoull(text.substr(0, cut));
        sealed.body.assign(text.begin() + static_cast<std::ptrdiff_t>(cut + 1), text.end());
        return std::optional(std::move(sealed));
    }
    // Accepts a keyset just when expect equals the generation held, 0 standing for none. With
    // nothing stored, expect 0 lands a keyset of generation 1; a second put that still expects 0
    // then fails with a conflict naming 1.
    relay::RelayResult<std::uint64_t> put_keyset(const relay::SealedKeyset& k, std::uint64_t expect) const override {
        // Written before the compare, so an offer that is refused counts as well.
        append_line(folder_ / "asked", std::to_string(expect));
        auto held = fetch_keyset();
        const std::uint64_t generation = *held ? (*held)->generation : 0;
        if (expect != generation) return quorvane_support::fail(relay::RelayError::generation_conflict(generation));
        {
            // The inner scope closes the stream before the rename, so a child stopped during the
            // write leaves the former keyset in place, or none, and not half of a new one.
            std::ofstream out(folder_ / "keyset.next", std::ios::binary | std::ios::trunc);
            out << k.generation << '\n';
            out.write(reinterpret_cast<const char*>(k.body.data()), static_cast<std::streamsize>(k.body.size()));
        }
        fs::rename(folder_ / "keyset.next", folder_ / "keyset");
        append_line(folder_ / "accepted", std::to_string(k.generation));
        return k.generation;
    }

    relay::RelayResult<std::uint64_t> push(const relay::PushRequest&) const override { return no(); }
    relay::RelayResult<relay::PullResponse> pull(const relay::PullRequest&) const override { return no(); }
    relay::RelayResult<std::vector<relay::StagedChunk>> staged_snapshot_chunks(std::uint64_t) const override {
        return no();
    }
    relay::RelayResult<void> put_snapshot_chunk(std::uint64_t, const relay::SealedSnapshotChunk&) const override {
        return no();
    }
    relay::RelayResult<std::uint64_t> commit_snapshot(const relay::CommitSnapshotRequest&) const override {
        return no();
    }
    relay::RelayResult<std::optional<relay::RelayManifest>> fetch_snapshot_manifest() const override { return no(); }
    relay::RelayResult<relay::SealedSnapshotChunk> fetch_snapshot_chunk(std::uint64_t, std::uint32_t) const override {
        return no();
    }
    relay::RelayResult<relay::RelayDeviceId> register_device(std::span<const std::uint8_t>) const override {
        return no();
    }
    relay::RelayResult<std::vector<relay::RelayDevice>> devices() const override { return no(); }
    relay::RelayResult<relay::Removed> remove_device(const relay::RelayDeviceId&) const override { return no(); }
    relay::RelayResult<relay::RelayState> state() const override { return no(); }
    relay::RelayResult<void> post_event(std::span<const std::uint8_t>) const override { return no(); }
    relay::RelayResult<std::vector<relay::Bytes>> events() const override { return no(); }

private:
    // Shared answer of every route but the keyset's two, so a call to one surfaces as an
    // Unsupported error rather than a made-up success.
    static quorvane_support::Failure<relay::RelayError> no() {
        return quorvane_support::fail(relay::RelayError::of(RelayKind::Unsupported));
    }
    fs::path folder_;
};

const auth::AccountId& account() {
    static const auth::AccountId id = *auth::AccountId::parse(kAccount);
    return id;
}

// Does its work when run() starts it with the data folder in the environment; in an ordinary run
// of the test program it is skipped.
TEST(EnrolChild, Enrols) {
    const char* data = std::getenv("QUORVANE_CRASH_DATA");
    if (!data) GTEST_SKIP() << "run by the runs below";
    ASSERT_TRUE(quorvane_support::faults::arm_from_environment());
    FolderStore store(fs::path(data) / "keychain");
    FolderKeysetRelay keysets(fs::path(data) / "relay");
    const sync_client::Enrol enrol{keysets, store, account(), *auth::DeviceId::parse(kDevice)};
    sync_client::FirstDevice first;
    first.refetch = [&] { return keysets.fetch_keyset(); };
    auto got = sync_client::enrol_with(enrol, first);
    ASSERT_TRUE(got) << got.error().error.display();
    ASSERT_TRUE(*got) << "no key of this device opens the keyset";
}

// status is the raw wait status, to be read with the WIFEXITED macros; sites is the log of crash
// points the child reached, one to a line.
struct ChildRun {
    int status = -1;
    std::string sites;
};

ChildRun run(const fs::path& data, std::optional<std::uint64_t> crash_at) {
    // The log and child.err lie beside the data folder, not in it, so snapshot() does not see them
    // change.
    const fs::path log = data.parent_path() / "points.log";
    std::error_code ec;
    fs::remove(log, ec);
    std::vector<std::string> vars = {"QUORVANE_CRASH_DATA=" + data.string(), "QUORVANE_FAULT_LOG=" + log.string()};
    if (crash_at) vars.push_back("QUORVANE_CRASH_AT=" + std::to_string(*crash_at));
    ChildRun r;
    r.status = quorvane::testing::run_test_in_child("EnrolChild.Enrols", vars, data.parent_path() / "child.err");
    r.sites = read_file(log);
    return r;
}

// A child killed by a signal counts as neither crashed nor finished, and the asserts on both then
// fail.
bool crashed(const ChildRun& r) { return WIFEXITED(r.status) && WEXITSTATUS(r.status) == kCrashed; }
bool finished(const ChildRun& r) { return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0; }

// Maps each regular file's path, relative to data, to its content, so two snapshots differ when a
// file was added, removed or given other bytes.
std::map<std::string, std::string> snapshot(const fs::path& data) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(data))
        if (e.is_regular_file()) files[fs::relative(e.path(), data).string()] = read_file(e.path());
    return files;
}

// Stands in the keychain before the run in the second round; an enrolment that lands must have
// replaced it by the end.
const auth::DeviceKey kHeld = auth::DeviceKey::of(std::array<std::uint8_t, 32>{7, 1, 7, 2, 7, 3});

// Follows the chain from the relay to the keychain: the stored keyset must open with the stored
// device key, and what comes out must equal the stored account key. An ASSERT here ends just this
// function, so the caller's loop goes on.
void expect_one_keyset_kept(const fs::path& data, bool held_before) {
    EXPECT_EQ(lines_of(data / "relay" / "accepted"), 1u) << "the relay accepted more than one keyset";
    EXPECT_EQ(lines_of(data / "relay" / "asked"), 1u) << "a second keyset was offered after one landed";
    FolderStore store(data / "keychain");
    FolderKeysetRelay keysets(data / "relay");
    auto sealed = keysets.fetch_keyset();
    ASSERT_TRUE(sealed && *sealed);
    auto keyset = quorvane_sync::crypto::keyset::Keyset::decode((*sealed)->body);
    ASSERT_TRUE(keyset);
    auto device_key = auth::load_device_key(store, account());
    ASSERT_TRUE(device_key && *device_key);
    EXPECT_FALSE(held_before && **device_key == kHeld) << "the key held before still stands in for the new one";
    auto opened = keyset->open_with_device(*auth::DeviceId::parse(kDevice), **device_key);
    ASSERT_TRUE(opened) << "the kept device key does not open the keyset that landed";
    auto account_key = auth::load_account_key(store, account());
    ASSERT_TRUE(account_key && *account_key);
    EXPECT_EQ(**account_key, *opened);
}

TEST(EnrolCrash, AFirstDeviceStoppedAnywhereOpensTheOneKeysetThatLandedWithTheKeyItKept) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "another key held before" : "no key held before");
        quorvane::testing::TempFolder root;
        std::uint64_t points = 0;
        // Named points that at least one run must have stopped at; without them the loop could
        // pass while missing the windows the test is about.
        std::map<std::string, bool> stopped_at = {
            {"enrol.minting_key_kept", false}, {"enrol.keyset_put_landed", false}, {"enrol.account_key_stored", false}};
        // Each n gets a fresh folder and stops the child at its nth point. A child that finishes
        // has fewer than n points: with 5 in all, n = 1 to 5 crash, n = 6 finishes and points
        // becomes 5.
        for (std::uint64_t n = 1;; ++n) {
            ASSERT_LT(n, 100u) << "the enrolment never finished";
            const fs::path data = root.path() / ("run-" + std::to_string(n));
            fs::create_directories(data);
            if (held) {
                FolderStore store(data / "keychain");
                ASSERT_TRUE(auth::store_device_key(store, account(), kHeld));
            }
            const ChildRun first = run(data, n);
            if (finished(first)) {
                points = n - 1;
                expect_one_keyset_kept(data, held);
                break;
            }
            ASSERT_TRUE(crashed(first)) << "n=" << n << " status " << first.status << "\n"
                                        << read_file(root.path() / "child.err");
            // Takes the log's last line, the point where the child stopped. The search starts at
            // the second character from the end to pass over the final line end: for the lines a
            // and b, 4 characters, it finds the line end at 1 and keeps from 2. With a single line
            // rfind gives npos, npos + 1 wraps to 0 and the whole log is kept.
            const std::string site = first.sites.substr(first.sites.rfind('\n', first.sites.size() - 2) + 1);
            SCOPED_TRACE("stopped at point " + std::to_string(n) + ": " + site);
            for (auto& [name, seen] : stopped_at) seen = seen || site.find(name) != std::string::npos;
            // Stops the recovery itself at its first point; it may also finish, when what is left
            // to do passes none.
            const ChildRun inside = run(data, 1);
            ASSERT_TRUE(crashed(inside) || finished(inside));
            ASSERT_TRUE(finished(run(data, std::nullopt))) << read_file(root.path() / "child.err");
            expect_one_keyset_kept(data, held);
            const auto settled = snapshot(data);
            ASSERT_TRUE(finished(run(data, std::nullopt)));
            EXPECT_EQ(snapshot(data), settled) << "a further run changed files";
        }
        for (const auto& [name, seen] : stopped_at) EXPECT_TRUE(seen) << "no run stopped at " << name;
        EXPECT_GT(points, 3u);
        std::cout << "[ points   ] enrol_with (" << (held ? "key held" : "no key") << "): " << points
                  << " crash points, each stopped at\n";
    }
}

}  // namespace
}  // namespace quorvane::sync_crash
