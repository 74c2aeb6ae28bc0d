/*
 * Checks how a package is kept on disk until it is used, and how it is unpacked into a root where
 * a "current" link names one folder under "versions". Most tests build a fresh root in a temporary
 * folder, run an install or a sweep on it, then read the result back through that link. The
 * central rule is that "current" leads to a complete version at every moment, whether a package is
 * refused, a cap is hit or the process is killed. The kill tests fork a child that installs
 * without end, and look at the root only once that child has been reaped.
 */
#include "updates/install_root.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include "test_support/temp_folder.hpp"
#include "test_support/unprivileged.hpp"
#include "updates/stash.hpp"
#include "updates/tests/update_fixtures.hpp"

namespace quorvane::updates {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::TempFolder;
using quorvane::testing::write_file;
using testing::package_of;
using testing::tarball;
using testing::TarEntry;

// A file that does not exist gives an empty string and no error, so a missing file shows up as a
// failed comparison in the calling test.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The root is a child of the temporary folder, not the folder itself, which lets a test notice
// files that escaped to a place beside the root.
fs::path install_root_with(const TempFolder& folder, const std::string& version) {
    return testing::make_install_root(folder.path(), version);
}

// Reads through the link, so the answer depends on both the link's target and the file there. The
// text keeps its final newline: "1.0.3\n", not "1.0.3".
std::string current_version(const fs::path& root) {
    return slurp(root / "current" / "VERSION");
}

// A replaced character gives one underscore however many bytes it takes: the two bytes of \xc3\xa9
// become one "_", and the three-byte and four-byte characters in the last case become "__". Dots
// stay, but with the slash gone "1.0.0/../x" is a single file name and no longer a path.
TEST(UpdateStash, version_texts_become_safe_file_names) {
    const struct {
        const char* version;
        const char* file;
    } cases[] = {
        {"1.2.3", "1.2.3.bin"},
        {"1.2.3-beta+build 7", "1.2.3-beta_build_7.bin"},
        {"1.0.0/../x", "1.0.0_.._x.bin"},
        {"2.0.0-\xc3\xa9t\xc3\xa9", "2.0.0-_t_.bin"},
        {"1.0.0-\xe2\x82\xac\xf0\x9f\x98\x80", "1.0.0-__.bin"},
    };
    for (const auto& c : cases) EXPECT_EQ(stash_file_name(c.version), c.file) << c.version;
}

TEST(UpdateStash, a_stashed_package_reads_back_until_it_changes_on_disk) {
    TempFolder folder;
    // The "pending-update" folder does not exist yet, so this also checks that stash() makes it.
    auto stashed = stash(folder.path() / "pending-update", "1.2.3-beta+build 7", "the package");
    ASSERT_TRUE(stashed) << stashed.error().text;
    EXPECT_EQ(stashed->path, folder.path() / "pending-update" / "1.2.3-beta_build_7.bin");
    EXPECT_EQ(slurp(stashed->path), "the package");
    EXPECT_EQ(read_back(*stashed).value(), "the package");

    // The new text has the same length, 11 bytes, so a comparison of sizes alone would not notice
    // the change.
    write_file(stashed->path, "the packagf");
    auto changed = read_back(*stashed);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().text, kChangedOnDisk);

    forget(*stashed);
    EXPECT_FALSE(fs::exists(stashed->path));
    // A missing file carries the system's error code, which lets a caller tell it from a file
    // whose content has changed.
    auto gone = read_back(*stashed);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, std::errc::no_such_file_or_directory);
    forget(*stashed);  // a second time is no fault
}

TEST(UpdateStash, anything_but_a_file_in_the_stash_is_refused_without_waiting) {
    TempFolder folder;
    auto stashed = stash(folder.path() / "pending-update", "1.0.3", "the package");
    ASSERT_TRUE(stashed) << stashed.error().text;
    // mkfifo fails when the path exists, so the stashed file has to go first. The Stash value
    // still names the same path, now with something else behind it.
    fs::remove(stashed->path);
    // A FIFO nobody writes to: opening it to read would wait for a writer.
    ASSERT_EQ(::mkfifo(stashed->path.c_str(), 0600), 0);
    auto fifo = read_back(*stashed);
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error().text, kChangedOnDisk);
    fs::remove(stashed->path);
    // A directory can be opened for reading on Linux, so a successful open does not prove that a
    // file is there.
    fs::create_directory(stashed->path);
    auto folder_in_place = read_back(*stashed);
    ASSERT_FALSE(folder_in_place);
    EXPECT_EQ(folder_in_place.error().text, kChangedOnDisk);
}

TEST(UpdateStash, a_stash_folder_that_cannot_be_made_is_an_error) {
    TempFolder folder;
    // A regular file as a parent makes the folder impossible for every user. Permission bits would
    // not do that when the tests run as root.
    write_file(folder.path() / "file", "x");
    EXPECT_FALSE(stash(folder.path() / "file" / "pending-update", "1.0.3", "p"));
}

TEST(UpdateInstallRoot, only_an_executable_inside_an_install_root_has_one) {
    TempFolder folder;
    const fs::path root = install_root_with(folder, "1.0.2");
    const fs::path no_current = folder.path() / "bare";
    // This tree has the right shape but no "current" link, and that alone must keep it from
    // counting as an install root.
    fs::create_directories(no_current / "versions" / "1.0.2" / "bin");
    // The paths are judged by their shape and by the root around them; the program itself need not
    // exist. No 0.9.0 folder is ever made here, yet its path has a root. The refused paths near
    // the root differ from a good one in a single part: "current" for the version folder, no
    // "bin", another program name, or a capital V.
    const struct {
        fs::path executable;
        std::optional<fs::path> root;
    } cases[] = {
        {root / "versions" / "1.0.2" / "bin" / "quorvane", root},
        {root / "versions" / "0.9.0" / "bin" / "quorvane", root},
        {root / "current" / "bin" / "quorvane", std::nullopt},
        {root / "versions" / "1.0.2" / "quorvane", std::nullopt},
        {root / "versions" / "1.0.2" / "bin" / "quorvane-invoke", std::nullopt},
        {root / "Versions" / "1.0.2" / "bin" / "quorvane", std::nullopt},
        {no_current / "versions" / "1.0.2" / "bin" / "quorvane", std::nullopt},
        {"/usr/bin/quorvane", std::nullopt},
        {"/work/build/desktop/quorvane", std::nullopt},
        {"quorvane", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(bundle_of(c.executable), c.root) << c.executable;
    EXPECT_EQ(current_executable(root), root / "current" / "bin" / "quorvane");
    // A restart starts the version "current" names, else the same program.
    EXPECT_EQ(program_to_restart(root / "versions" / "0.9.0" / "bin" / "quorvane"),
              root / "current" / "bin" / "quorvane");
    // Outside a root there is no link to follow, so the restart goes through the kernel's link to
    // the running program. The same answer covers a path that is not known at all.
    EXPECT_EQ(program_to_restart(fs::path("/usr/bin/quorvane")), "/proc/self/exe");
    EXPECT_EQ(program_to_restart(std::nullopt), "/proc/self/exe");
    // A login start runs the current version too; a copy outside a root runs itself.
    EXPECT_EQ(install_layout::program_to_start(root / "versions" / "1.0.2" / "bin" / "quorvane"),
              root / "current" / "bin" / "quorvane");
    EXPECT_EQ(install_layout::program_to_start("/opt/q/bin/quorvane"), "/opt/q/bin/quorvane");
}

TEST(UpdateInstallRoot, the_build_under_test_does_not_update_itself) {
    EXPECT_FALSE(may_update());
}

TEST(UpdateInstallRoot, an_install_unpacks_the_version_and_points_current_at_it) {
    TempFolder folder;
    const fs::path root = install_root_with(folder, "1.0.2");
    // The extra entries bring a file with set-user-ID and set-group-ID bits and a link that climbs
    // with "..". From "lib", "../bin/helper" is still inside the version, so this link has to be
    // accepted.
    auto package = package_of("1.0.3", {{"bin/helper", "h", AE_IFREG, 06755},
                                        {"lib", "", AE_IFDIR, 0755},
                                        {"lib/link", "", AE_IFLNK, 0777, "../bin/helper"}});
    auto installed = install_package(root, "1.0.3", package);
    ASSERT_TRUE(installed) << installed.error();
    // The target is relative, so the link keeps working when the whole root is moved or reached by
    // another path.
    EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions") / "1.0.3");
    EXPECT_EQ(current_version(root), "1.0.3\n");
    EXPECT_EQ(slurp(root / "current" / "share" / "readme.txt"), "notes for 1.0.3");
    // Passes through two links, "current" and then "lib/link", and must end at the helper's
    // one-letter content.
    EXPECT_EQ(slurp(root / "current" / "lib" / "link"), "h");
    // The previous version stays; nothing is left half-made.
    EXPECT_TRUE(fs::exists(root / "versions" / "1.0.2" / "bin" / "quorvane"));
    for (const auto& entry : fs::directory_iterator(root / "versions"))
        EXPECT_TRUE(entry.path().filename() == "1.0.2" || entry.path().filename() == "1.0.3")
            << entry.path();
    // stat() follows links, so these are the modes of the installed files. The mask 07777 keeps
    // the set-id and sticky bits in the comparison; with 0777 a leftover 06755 would pass as 0755.
    struct stat st {};
    ASSERT_EQ(::stat((root / "current" / "bin" / "helper").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "set-id bits are dropped";
    ASSERT_EQ(::stat((root / "current" / "bin" / "quorvane").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST(UpdateInstallRoot, a_package_with_anything_unsafe_or_incomplete_is_refused_and_current_kept) {
    // Has to equal the top folder package_of() builds for 1.0.3, since some cases below write
    // their entries by hand and should be refused for the one thing they name.
    const std::string top = "quorvane-1.0.3-linux-x86_64";
    // In the chain of links, "l2" read as text goes four names down (d, l1, d, l1) and four up,
    // ending at the top folder. Followed on disk, "d/l1" is the top folder itself, so the names
    // lead no deeper and the four ".." end four folders above it. Checking each target as text is
    // therefore not enough.
    const struct {
        const char* what;
        std::string package;
    } cases[] = {
        {"a path climbing out", package_of("1.0.3", {{"../../x", "escaped"}})},
        {"a top-level climb", tarball({{"../x", "escaped"}})},
        {"an absolute path",
         tarball({{top, "", AE_IFDIR, 0755}, {"/tmp/quorvane-update-absolute", "x"}})},
        {"a link leaving the tree",
         package_of("1.0.3", {{"share/out", "", AE_IFLNK, 0777, "../../../../etc"}})},
        {"an absolute link",
         package_of("1.0.3", {{"share/out", "", AE_IFLNK, 0777, "/etc/passwd"}})},
        // Each target alone stays inside; followed one through the other they climb out.
        {"a chain of links climbing out",
         package_of("1.0.3", {{"d", "", AE_IFDIR, 0755},
                              {"d/l1", "", AE_IFLNK, 0777, ".."},
                              {"l2", "", AE_IFLNK, 0777, "d/l1/d/l1/../../../.."}})},
        {"a link leading nowhere", package_of("1.0.3", {{"share/none", "", AE_IFLNK, 0777, "missing"}})},
        {"a device node", package_of("1.0.3", {{"share/null", "", AE_IFCHR, 0666}})},
        {"a FIFO", package_of("1.0.3", {{"share/pipe", "", AE_IFIFO, 0666}})},
        {"a hard link",
         package_of("1.0.3", {{"share/hard", "", AE_IFREG, 0644, top + "/VERSION", true}})},
        {"two top folders", package_of("1.0.3") + ""},  // replaced below
        {"no program", tarball({{top, "", AE_IFDIR, 0755}, {top + "/VERSION", "1.0.3\n"}})},
        {"another VERSION", package_of("1.0.3", {}, "1.0.4\n")},
        {"not a tarball", "just some bytes"},
        {"a cut-off tarball", package_of("1.0.3").substr(0, 200)},
    };
    for (const auto& c : cases) {
        // A new root for each case, so that whatever one refused package left behind cannot fail
        // or hide the next one.
        TempFolder folder;
        const fs::path root = install_root_with(folder, "1.0.2");
        std::string package = c.package;
        // package_of() puts its entries under one top folder, so this package is written out entry
        // by entry here, and the one in the table is not used.
        if (std::string_view(c.what) == "two top folders")
            package = tarball({{top, "", AE_IFDIR, 0755},
                               {top + "/bin/quorvane", "x", AE_IFREG, 0755},
                               {"other/VERSION", "1.0.3\n"}});
        auto installed = install_package(root, "1.0.3", package);
        EXPECT_FALSE(installed) << c.what;
        // A refusal must leave three things as they were: the link, the absence of a 1.0.3 folder,
        // and "versions" itself, where a half-made folder would show up under another name.
        EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions") / "1.0.2") << c.what;
        EXPECT_FALSE(fs::exists(root / "versions" / "1.0.3")) << c.what;
        for (const auto& entry : fs::directory_iterator(root / "versions"))
            EXPECT_EQ(entry.path().filename(), "1.0.2") << c.what << ": " << entry.path();
        // The loop above catches an entry that climbed into "versions"; this catches one that
        // landed beside the root.
        EXPECT_FALSE(fs::exists(folder.path() / "x")) << c.what;
    }
    EXPECT_FALSE(fs::exists("/tmp/quorvane-update-absolute"));
}

TEST(UpdateInstallRoot, size_and_entry_caps_refuse_a_package) {
    TempFolder folder;
    const fs::path root = install_root_with(folder, "1.0.2");
    // The package has seven entries, six from package_of() and this one. A run of one letter
    // shrinks to far less than 50'000 bytes in gzip, so the first cap can only refuse it by
    // counting unpacked bytes.
    const auto package = package_of("1.0.3", {{"share/big", std::string(100'000, 'b')}});
    EXPECT_FALSE(install_package(root, "1.0.3", package, {50'000, 100}));
    // Here the size is well within bounds and the seven entries exceed four.
    EXPECT_FALSE(install_package(root, "1.0.3", package, {1u << 30, 4}));
    EXPECT_EQ(current_version(root), "1.0.2\n");
    // The same bytes install once both caps are wide enough, which shows that the caps caused the
    // two refusals.
    EXPECT_TRUE(install_package(root, "1.0.3", package, {1u << 30, 100}));
}

TEST(UpdateInstallRoot, installs_at_quit_needs_the_root_and_its_versions_writable) {
    TempFolder folder;
    const fs::path root = install_root_with(folder, "1.0.2");
    EXPECT_TRUE(installs_at_quit(root));
    EXPECT_FALSE(installs_at_quit(folder.path() / "missing"));
}

TEST(UpdateInstallRoot, a_root_or_versions_folder_the_user_may_not_write_installs_nothing_at_quit) {
    // Root may write to a folder whatever its mode says, so the check means something only when
    // run as an ordinary user.
    quorvane::testing::UnprivilegedFolder folder;
    ASSERT_TRUE(folder.ready());
    const int status = quorvane::testing::run_unprivileged(folder.path(), [&] {
        // Made inside the callback so that the user who runs the checks also owns the folders, as
        // chmod() requires.
        const fs::path root = testing::make_install_root(folder.path(), "1.0.2");
        // Checked first, so that a false below can come only from the mode that was changed.
        EXPECT_TRUE(installs_at_quit(root));
        // Each folder is locked on its own. Mode 0500 still allows listing and entering and takes
        // away just the writing; 0700 is put back so that the next turn has a single locked
        // folder.
        for (const fs::path& locked : {root / "versions", root}) {
            ASSERT_EQ(::chmod(locked.c_str(), 0500), 0);
            EXPECT_FALSE(installs_at_quit(root)) << locked;
            ASSERT_EQ(::chmod(locked.c_str(), 0700), 0);
        }
    });
    EXPECT_TRUE(quorvane::testing::exited_cleanly(status));
}

// A child installing again and again, killed at random moments, always
// leaves "current" at a complete version.
TEST(UpdateInstallRoot, a_kill_at_any_moment_leaves_current_at_a_complete_version) {
    TempFolder folder;
    const fs::path root = install_root_with(folder, "1.0.2");
    // Three MiB per package make an install last long enough for kills to land inside it, and a
    // different letter tells the versions apart.
    const std::string packages[] = {
        package_of("1.1.0", {{"share/big", std::string(3u << 20, 'a')}}),
        package_of("1.2.0", {{"share/big", std::string(3u << 20, 'b')}})};
    // A fixed seed repeats the same waits on each run, though where a kill lands still depends on
    // the machine's speed.
    std::mt19937 random(12345);
    // The root is shared by all rounds, so later installs also start from whatever an earlier kill
    // left behind.
    for (int round = 0; round < 12; ++round) {
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never leaves this loop. It ends by SIGKILL, so it does not return into the
        // test framework or run the parent's destructors.
        if (child == 0) {
            ::close(started[0]);
            // One byte is sent before each install. Three bytes read therefore mean that two
            // installs have returned and a third is about to start.
            for (int i = 0;; ++i) {
                const char* version = i % 2 ? "1.2.0" : "1.1.0";
                (void)!::write(started[1], "s", 1);
                (void)install_package(root, version, packages[i % 2]);
            }
        }
        ::close(started[1]);
        // Wait until the child is inside an install, then let it run a
        // random while before the kill.
        char seen = 0;
        const int wanted = 1 + static_cast<int>(random() % 3);
        // The parent has closed its copy of the write end, so if the child dies early read()
        // returns 0 and the assertion fails instead of waiting forever.
        for (int k = 0; k < wanted; ++k) ASSERT_EQ(::read(started[0], &seen, 1), 1);
        ::usleep(static_cast<useconds_t>(random() % 40'000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(started[0]);
        // Read only after waitpid(), when nothing can change the root any more. read_symlink
        // throws if the link is missing, so a moment without "current" would fail the test too.
        const fs::path target = fs::read_symlink(root / "current");
        const std::string version = target.filename().string();
        ASSERT_TRUE(version == "1.0.2" || version == "1.1.0" || version == "1.2.0") << target;
        EXPECT_EQ(current_version(root), version + "\n") << "round " << round;
        EXPECT_TRUE(fs::is_regular_file(root / "current" / "bin" / "quorvane"))
            << "round " << round;
        // Version 1.0.2 comes from the fixture and has no big file. For the others, a smaller size
        // would mean that the link was switched before unpacking had finished.
        if (version != "1.0.2") {
            EXPECT_EQ(fs::file_size(root / "current" / "share" / "big"), 3u << 20);
        }
    }
}

// What an interrupted install leaves: "versions/*.partial-*" and "*.old-*"
// folders and ".current-*" links in the root.
std::vector<fs::path> leftovers_in(const fs::path& root) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(root / "versions")) {
        const std::string name = entry.path().filename().string();
        // Looser than the sweep, which looks at the suffix as well: "1.0.6.partial-notes" would be
        // listed here although the sweep keeps it.
        if (name.find(".partial-") != std::string::npos || name.find(".old-") != std::string::npos)
            out.push_back(entry.path());
    }
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path().filename().string().rfind(".current-", 0) == 0) out.push_back(entry.path());
    return out;
}

// Polled while another process creates, renames and removes these folders, so every step takes an
// error_code. An entry that vanishes midway means "not now", and the caller asks again.
bool unpacking_now(const fs::path& root) {
    std::error_code ec;
    for (fs::directory_iterator it(root / "versions", ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().find(".partial-") == std::string::npos) continue;
        std::error_code size_ec;
        // On failure file_size returns the largest value, which is also above 0, so the error has
        // to be tested as well. A size above 0 shows that data is being written, not merely that
        // the folder was made.
        if (fs::file_size(it->path() / "share" / "big", size_ec) > 0 && !size_ec) return true;
    }
    return false;
}

// A child installs the two packages in turn, again and again; it is killed
// as soon as a half-made folder holds part of the big file. Repeated until a
// kill leaves such a folder behind. Answers how long the last wait took.
std::chrono::milliseconds kill_during_unpack(const fs::path& root, const std::string (&packages)[2]) {
    using Clock = std::chrono::steady_clock;
    // The install may complete its folder between the last look and the kill. Such an attempt
    // leaves nothing half-made and proves nothing, so another child is started.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const pid_t child = ::fork();
        if (child < 0) return std::chrono::milliseconds(-1);
        if (child == 0) {
            for (int i = 0;; ++i) (void)install_package(root, i % 2 ? "1.2.0" : "1.1.0", packages[i % 2]);
        }
        const auto began = Clock::now();
        // A generous give-up only: the kill follows the event, not a time.
        while (!unpacking_now(root) && Clock::now() - began < std::chrono::seconds(120))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Taken after waitpid(), so it includes the time the child needed to die. A negative value
        // is kept for failure, which the caller tests with >= 0.
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
        for (const auto& left : leftovers_in(root))
            if (left.filename().string().find(".partial-") != std::string::npos) return waited;
    }
    return std::chrono::milliseconds(-1);
}

TEST(UpdateInstallRoot, a_kill_during_unpack_leaves_nothing_after_the_next_install_or_start) {
    // Much larger than in the random kill test, because the poll has to catch the big file while
    // it is still being written.
    const std::string packages[] = {
        package_of("1.1.0", {{"share/big", std::string(32u << 20, 'a')}}),
        package_of("1.2.0", {{"share/big", std::string(32u << 20, 'b')}})};
    // Both ways of cleaning up get a root of their own, each with a real interrupted unpack in it.
    for (const bool by_install : {true, false}) {
        SCOPED_TRACE(by_install ? "the next install" : "the next start");
        TempFolder folder;
        const fs::path root = install_root_with(folder, "1.0.2");
        const auto waited = kill_during_unpack(root, packages);
        ASSERT_GE(waited.count(), 0) << "no kill left a half-unpacked folder";
        std::printf("killed during unpack after %lld ms\n", static_cast<long long>(waited.count()));
        ASSERT_FALSE(leftovers_in(root).empty());
        // The child may have completed installs before the kill, so "current" can name any of
        // three versions. It is recorded here, not assumed.
        const fs::path was_current = fs::read_symlink(root / "current");
        // Leftover names contain a dash (".partial-", ".old-") and the versions used here do not,
        // so the dash separates them. A prerelease version in this test would be missed by that
        // rule.
        std::vector<fs::path> complete;
        for (const auto& entry : fs::directory_iterator(root / "versions"))
            if (fs::is_regular_file(entry.path() / "VERSION") &&
                entry.path().filename().string().find('-') == std::string::npos)
                complete.push_back(entry.path());

        if (by_install) {
            // The child never installs 1.3.0, so finding it behind "current" can only be the work
            // of this call.
            auto installed = install_package(root, "1.3.0", package_of("1.3.0"));
            ASSERT_TRUE(installed) << installed.error();
            EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions") / "1.3.0");
        } else {
            remove_interrupted_installs(root);
            EXPECT_EQ(fs::read_symlink(root / "current"), was_current);
        }
        EXPECT_TRUE(leftovers_in(root).empty());
        // Cleaning up must not reach into finished versions, including those that are not current.
        for (const auto& version : complete) {
            EXPECT_EQ(slurp(version / "VERSION"), version.filename().string() + "\n") << version;
            EXPECT_TRUE(fs::is_regular_file(version / "bin" / "quorvane")) << version;
        }
        EXPECT_EQ(current_version(root), fs::read_symlink(root / "current").filename().string() + "\n");
    }
}

TEST(UpdateInstallRoot, the_sweep_keeps_the_current_folder_and_anything_not_named_as_a_leftover) {
    TempFolder folder;
    const fs::path root = install_root_with(folder, "1.0.2");
    const fs::path versions = root / "versions";
    // "current" pointed by hand at a folder named like a leftover.
    fs::create_directories(versions / "1.0.4.partial-0a1b");
    write_file(versions / "1.0.4.partial-0a1b" / "VERSION", "1.0.4\n");
    // create_symlink fails on an existing path, so the fixture's link has to be removed first.
    fs::remove(root / "current");
    fs::create_symlink(fs::path("versions") / "1.0.4.partial-0a1b", root / "current");
    // Near misses: a mark with nothing after it, a suffix that is a word, and a name with no
    // version before ".old-". The folder behind "current" is kept because it is in use, whatever
    // its name.
    const char* kept[] = {"1.0.2", "1.0.4.partial-0a1b", "1.0.5.partial-", "1.0.6.partial-notes", "notes.old-x"};
    for (const char* name : kept) fs::create_directories(versions / name);
    // scripts/install.sh's own unpack folders (mktemp's six letters and digits) count too.
    const char* script_kept[] = {".partial-Ab12C", ".partial-Ab12Cd7", ".partial-Ab.2Cd"};
    for (const char* name : script_kept) fs::create_directories(versions / name);
    // The shapes that count are sixteen hex digits, two numbers joined by a dash, and a bare
    // ".partial-" with six letters or digits.
    const char* removed[] = {"1.0.7.partial-0123456789abcdef", "1.0.8.old-fedcba9876543210",
                             "1.0.9.partial-4242-98765", ".partial-Ab12Cd"};
    for (const char* name : removed) {
        // A file two levels down makes the folder non-empty, so removing it has to be recursive.
        testing::put_file(versions / name / "share" / "x", "x");
        ASSERT_TRUE(fs::exists(versions / name / "share" / "x")) << name;
    }
    fs::create_symlink(fs::path("versions") / "1.0.2", root / ".current-0123456789abcdef");
    // The script's copy of the package and its staged link, in the root.
    write_file(root / ".package-Xy12Zw", "a copied package");
    fs::create_symlink(fs::path("versions") / "1.0.2", root / ".current-new");
    // "folder" has six letters and so fits the pattern of the script's copied package. It must
    // stay because it is a directory and not a file.
    fs::create_directories(root / ".package-folder");

    remove_interrupted_installs(root);
    for (const char* name : kept) EXPECT_TRUE(fs::is_directory(versions / name)) << name;
    for (const char* name : script_kept) EXPECT_TRUE(fs::is_directory(versions / name)) << name;
    // symlink_status does not follow links, so a link whose target is gone would still be found
    // here. A plain exists() would report it as removed.
    for (const char* name : removed) EXPECT_FALSE(fs::exists(fs::symlink_status(versions / name))) << name;
    for (const char* name : {".current-0123456789abcdef", ".package-Xy12Zw", ".current-new"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / name))) << name;
    EXPECT_TRUE(fs::is_directory(root / ".package-folder"));
    EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions") / "1.0.4.partial-0a1b");
}

}  // namespace
}  // namespace quorvane::updates
