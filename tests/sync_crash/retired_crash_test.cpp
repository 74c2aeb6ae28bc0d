// Filing a retired identity, stopped dead at each of its crash points in
// turn: the keychain's writes, the point between filing and clearing the
// journal's record, and the journal's own write. A child files with
// QUORVANE_CRASH_AT=n; the next launch files again twice (the first time
// stopped at its own first point), and once more to settle. After each n
// the record is cleared, the identity is filed with its left row listed
// once, and a further run changes nothing.
//
// The keychain outlives the child here as it does in the product: a store
// of one file per item, each written whole.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "auth/key_slots.hpp"
#include "auth/owed.hpp"
#include "quorvane_support/faults.hpp"
#include "sync_client/devices/retired.hpp"
#include "test_support/temp_folder.hpp"
#include "folder_store.hpp"
#include "test_child.hpp"

namespace quorvane::sync_crash {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::read_file;

constexpr const char* kAccount = "0B1C2D3E-4F50-4617-8293-A4B5C6D7E8F9";
constexpr const char* kOldDevice = "7C8D9EAF-B0C1-42D3-94E5-F60718293A4B";
constexpr const char* kEarlierDevice = "3D4E5F60-7182-4394-A5B6-C7D8E9F00112";
constexpr const char* kLeftRow = "row-left";
constexpr const char* kEarlierRow = "row-earlier";
constexpr int kCrashed = 137;

fs::path notebook_of(const fs::path& data) { return data / "quorvane.db"; }

TEST(Child, Files) {
    const char* data = std::getenv("QUORVANE_CRASH_DATA");
    if (!data) GTEST_SKIP() << "run by the runs below";
    ASSERT_TRUE(quorvane_support::faults::arm_from_environment());
    auto owed = auth::Owed::beside(notebook_of(data));
    FolderStore store(fs::path(data) / "keychain");
    auto filed = sync_client::file_retired(*owed, store, std::nullopt);
    ASSERT_TRUE(filed) << filed.error().display();
}

struct ChildRun {
    int status = -1;
    std::string sites;
};

ChildRun run(const fs::path& data, std::optional<std::uint64_t> crash_at) {
    const fs::path log = data.parent_path() / "points.log";
    std::error_code ec;
    fs::remove(log, ec);
    std::vector<std::string> vars = {"QUORVANE_CRASH_DATA=" + data.string(), "QUORVANE_FAULT_LOG=" + log.string()};
    if (crash_at) vars.push_back("QUORVANE_CRASH_AT=" + std::to_string(*crash_at));
    ChildRun r;
    r.status = quorvane::testing::run_test_in_child("Child.Files", vars, data.parent_path() / "child.err");
    r.sites = read_file(log);
    return r;
}

bool crashed(const ChildRun& r) { return WIFEXITED(r.status) && WEXITSTATUS(r.status) == kCrashed; }
bool finished(const ChildRun& r) { return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0; }

std::map<std::string, std::string> snapshot(const fs::path& data) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(data))
        if (e.is_regular_file()) files[fs::relative(e.path(), data).string()] = read_file(e.path());
    return files;
}

// The journal holds the retired identity; the keychain already lists the
// left row of an earlier one, which must stay listed once as well.
void prepare(const fs::path& data) {
    FolderStore store(data / "keychain");
    const auto account = *auth::AccountId::parse(kAccount);
    ASSERT_TRUE(auth::retire_identity(store, account, *auth::DeviceId::parse(kEarlierDevice), std::string(kEarlierRow)));
    auto owed = auth::Owed::beside(notebook_of(data));
    ASSERT_TRUE(owed->update([](auth::OwedParts& p) {
        p.retired = auth::Retired{kAccount, kOldDevice, std::string(kLeftRow)};
    }));
}

void expect_filed_once(const fs::path& data) {
    EXPECT_EQ(auth::Owed::beside(notebook_of(data))->read().retired, std::nullopt) << "the record outlived its filing";
    FolderStore store(data / "keychain");
    const auto account = *auth::AccountId::parse(kAccount);
    auto device = auth::retired_device(store, account);
    ASSERT_TRUE(device);
    ASSERT_TRUE(*device);
    EXPECT_EQ((*device)->text(), kOldDevice);
    auto rows = auth::left_rows(store, account);
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (std::vector<std::string>{kEarlierRow, kLeftRow}));
}

TEST(RetiredCrash, AFilingStoppedAnywhereIsFiledOnceAndClearedByTheNextRun) {
    quorvane::testing::TempFolder root;
    std::uint64_t points = 0;
    bool between = false;
    for (std::uint64_t n = 1;; ++n) {
        ASSERT_LT(n, 100u) << "the filing never finished";
        const fs::path data = root.path() / ("run-" + std::to_string(n));
        fs::create_directories(data);
        prepare(data);
        const ChildRun first = run(data, n);
        if (finished(first)) {
            points = n - 1;
            break;
        }
        ASSERT_TRUE(crashed(first)) << "n=" << n << " status " << first.status << "\n"
                                    << read_file(root.path() / "child.err");
        const std::string site = first.sites.substr(first.sites.rfind('\n', first.sites.size() - 2) + 1);
        SCOPED_TRACE("stopped at point " + std::to_string(n) + ": " + site);
        between = between || site.find("retired.filed") != std::string::npos;
        const ChildRun inside = run(data, 1);  // stopped inside the next run as well
        ASSERT_TRUE(crashed(inside) || finished(inside));
        ASSERT_TRUE(finished(run(data, std::nullopt))) << read_file(root.path() / "child.err");
        expect_filed_once(data);
        const auto settled = snapshot(data);
        ASSERT_TRUE(finished(run(data, std::nullopt)));
        EXPECT_EQ(snapshot(data), settled) << "a further run changed files";
    }
    EXPECT_TRUE(between) << "no run stopped between filing and clearing";
    EXPECT_GT(points, 2u);
    std::cout << "[ points   ] file_retired: " << points << " crash points, each stopped at\n";
}

}  // namespace
}  // namespace quorvane::sync_crash
