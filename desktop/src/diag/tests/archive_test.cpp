/*
 * Checks the diagnostics ZIP from its stamp arithmetic up to the finished file. collect gathers
 * the README, logs and crash notes as pairs of name and bytes, and save_to writes such pairs to a
 * target path; the tests look at the two steps separately. Files live in a TempFolder made per
 * test, with modification times set by hand where the choice of notes depends on them. The saved
 * file is read back by libarchive and, where installed, by bsdtar and unzip, so the writer is
 * judged by independent readers.
 */
#include "diag/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <clocale>
#include <cstdlib>
#include <utility>

#include "test_support/temp_folder.hpp"

using namespace quorvane::diag;
using quorvane::testing::read_file;
using quorvane::testing::TempFolder;
using quorvane::testing::write_file;
namespace fs = std::filesystem;

namespace {

// In milliseconds, as suggested_name and save_to take it; dos_stamp counts whole seconds, so its
// test passes 1'740'832'497 instead.
constexpr std::uint64_t kSaved = 1'740'832'496'000ULL;  // 2025-03-01T12:34:56Z

// Sets access and modification time alike. ASSERT_EQ needs a function returning void and leaves
// only this helper, so the calling test runs on after a failure.
void set_mtime(const fs::path& path, std::int64_t seconds) {
    const timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// Every entry of a ZIP file as libarchive reads it back, or the reader's
// complaint.
std::vector<std::pair<std::string, std::string>> read_back(const fs::path& zip,
                                                           std::string& complaint) {
    // setlocale returns storage that a later call may overwrite, so the old name is copied into a
    // string before the switch and restored on both ways out.
    std::vector<std::pair<std::string, std::string>> out;
    // libarchive converts names to the current locale; a UTF-8 one keeps
    // them as they are stored.
    const std::string locale = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C.UTF-8");
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, zip.c_str(), 4096) != ARCHIVE_OK) {
        complaint = archive_error_string(a);
        archive_read_free(a);
        std::setlocale(LC_CTYPE, locale.c_str());
        return out;
    }
    archive_entry* entry = nullptr;
    int rc;
    while ((rc = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
        // The buffer is sized from the entry's header, so a read that returns fewer bytes becomes
        // a complaint. An empty entry has nothing to read and skips the call.
        std::string bytes(static_cast<std::size_t>(archive_entry_size(entry)), '\0');
        if (!bytes.empty() && archive_read_data(a, bytes.data(), bytes.size()) !=
                                  static_cast<la_ssize_t>(bytes.size()))
            complaint = archive_error_string(a);
        // The entry belongs to the reader and is reused by the next header call, so its name has
        // to be copied here.
        out.emplace_back(archive_entry_pathname(entry), std::move(bytes));
    }
    // The loop ends on anything but ARCHIVE_OK, a warning included; only ARCHIVE_EOF means the
    // whole file was walked.
    if (rc != ARCHIVE_EOF)
        complaint = archive_error_string(a) ? archive_error_string(a) : "bad archive";
    archive_read_free(a);
    std::setlocale(LC_CTYPE, locale.c_str());
    return out;
}

bool unzip_available() {
    return std::system("command -v unzip >/dev/null 2>&1") == 0;
}

}  // namespace

TEST(Archive, crc_and_dos_stamps_follow_the_format) {
    EXPECT_EQ(crc32(""), 0u);
    // The standard check value for CRC-32, the checksum that ZIP uses.
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    const DosStamp noon = dos_stamp(1'740'832'497);  // 2025-03-01 12:34:57: seconds halve down
    // A DOS time holds the hours from bit 11, the minutes from bit 5 and units of two seconds
    // below: 57 / 2 gives 28.
    EXPECT_EQ(noon.time, 12 * 2048 + 34 * 32 + 28);
    // Years since 1980 start at bit 9 and have seven bits, so 1980 + 127 = 2107 is the last year
    // that fits.
    EXPECT_EQ(noon.date, (2025 - 1980) * 512 + 3 * 32 + 1);
    EXPECT_EQ(dos_stamp(0).date, 0 * 512 + 1 * 32 + 1);  // 1970 is held at 1980
    EXPECT_EQ(dos_stamp(4'354'819'200).date,
              (2107 - 1980) * 512 + 1 * 32 + 1);  // 2108 held at 2107
}

TEST(Archive, the_proposed_name_carries_the_local_date) {
    // The tests run with TZ=UTC.
    EXPECT_EQ(suggested_name(kSaved), "Quorvane diagnostics 2025-03-01.zip");
}

TEST(Archive, entries_are_the_readme_the_logs_oldest_first_and_crash_notes_since_the_oldest_log) {
    TempFolder dir;
    const fs::path logs = dir.path() / "logs";
    const fs::path crashes = dir.path() / "crash-reports";
    fs::create_directories(logs);
    fs::create_directories(crashes);
    write_file(logs / "diagnostic.log", "2025-03-01T10:00:00.000Z INFO app.start run=b\n");
    // The older of the two logs, so its first stamp, 2025-02-01, is the bound for crash notes:
    // 1'739'000'000 and 1'740'000'000 both fall later in February and pass.
    write_file(logs / "diagnostic.1.log", "2025-02-01T10:00:00.000Z INFO app.start run=a\n");
    write_file(crashes / "quorvane-old.txt", "before");
    set_mtime(crashes / "quorvane-old.txt", 1'738'000'000);  // 2025-01-27, before the oldest log
    write_file(crashes / "quorvane-2.txt", "second");
    set_mtime(crashes / "quorvane-2.txt", 1'740'000'000);
    write_file(crashes / "quorvane-1.txt", "first");
    set_mtime(crashes / "quorvane-1.txt", 1'739'000'000);
    // Its modification time is that of the test run, long after the bound, so only the name can
    // keep it out.
    write_file(crashes / "other-app.txt", "not ours");

    const auto entries = collect(logs, crashes);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"README.txt", "diagnostic.1.log", "diagnostic.log",
                                               "crash-reports/quorvane-1.txt",
                                               "crash-reports/quorvane-2.txt"}));
    EXPECT_EQ(entries[0].bytes, archive_readme());
    EXPECT_EQ(entries[3].bytes, "first");

    // Without a readable start time no crash note is taken.
    write_file(logs / "diagnostic.1.log", "not a time\n");
    // Neither log now opens with a time, but both are still packed: the README and two logs make
    // 3.
    write_file(logs / "diagnostic.log", "\xFF\xFE\n");
    EXPECT_EQ(collect(logs, crashes).size(), 3u);
}

TEST(Archive, the_readme_names_only_this_programs_own_notes) {
    const std::string_view readme = archive_readme();
    EXPECT_EQ(readme.find("macOS"), std::string_view::npos);
    EXPECT_EQ(readme.find("Mac"), std::string_view::npos);
    EXPECT_TRUE(readme.starts_with("Quorvane diagnostics\n\n"));
    EXPECT_TRUE(
        readme.ends_with("\n\nSend it only to someone you want to help you with a problem.\n"));
}

TEST(Archive, a_saved_archive_reads_back_whole_and_passes_unzip) {
    TempFolder dir;
    const fs::path target = dir.path() / "out.zip";
    // The entries cover the edge cases of the format: no bytes at all, a name outside ASCII, and
    // 70'000 bytes, more than a 16-bit size could count.
    const std::vector<ArchiveEntry> entries = {
        {"README.txt", std::string(archive_readme())},
        {"empty.log", ""},
        {"crash-reports/quorvane-\xC3\xA9.txt", std::string(70'000, 'z')},
    };
    ASSERT_TRUE(save_to(target, entries, kSaved));
    // The bytes go to a neighbouring .partial file first, which must be gone once the save
    // succeeds.
    EXPECT_FALSE(fs::exists(dir.path() / "out.zip.partial"));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    std::string complaint;
    const auto back = read_back(target, complaint);
    EXPECT_EQ(complaint, "");
    ASSERT_EQ(back.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(back[i].first, entries[i].name);
        EXPECT_EQ(back[i].second, entries[i].bytes) << entries[i].name;
    }
    // The end record: 22 bytes, last in the file, counting three entries.
    const std::string bytes = read_file(target);
    ASSERT_GE(bytes.size(), 22u);
    EXPECT_EQ(bytes.substr(bytes.size() - 22, 4), std::string("PK\x05\x06", 4));
    // Byte 10 of the end record, 22 - 12, is the low byte of the total entry count.
    EXPECT_EQ(static_cast<unsigned char>(bytes[bytes.size() - 12]), 3u);

    if (std::system("command -v bsdtar >/dev/null 2>&1") == 0) {
        const std::string listed = "LC_ALL=C.UTF-8 bsdtar -tf '" + target.string() + "' > '" +
                                   (dir.path() / "bsdtar.txt").string() + "' 2>&1";
        EXPECT_EQ(std::system(listed.c_str()), 0) << read_file(dir.path() / "bsdtar.txt");
        EXPECT_EQ(read_file(dir.path() / "bsdtar.txt"),
                  "README.txt\nempty.log\ncrash-reports/quorvane-\xC3\xA9.txt\n");
    }
    // GTEST_SKIP returns from the test, so the unzip checks have to stay last or they would take
    // others with them.
    if (!unzip_available()) GTEST_SKIP() << "unzip is not installed";
    const std::string command =
        "unzip -t '" + target.string() + "' > '" + (dir.path() / "unzip.txt").string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << read_file(dir.path() / "unzip.txt");
    EXPECT_EQ(read_file(dir.path() / "unzip.txt").find("warning"), std::string::npos);
}

TEST(Archive, a_failed_save_leaves_the_old_target_and_no_partial_file) {
    TempFolder dir;
    const fs::path target = dir.path() / "out.zip";
    write_file(target, "old");

    // ZIP stores a name's length in 16 bits, at most 65'535, so a name one byte longer cannot be
    // written.
    auto too_large = save_to(target, {{std::string(65'536, 'n'), "x"}}, kSaved);
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error(), kTooLarge);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_FALSE(fs::exists(dir.path() / "out.zip.partial"));

    // A partial file someone else left is neither truncated nor removed.
    write_file(dir.path() / "out.zip.partial", "theirs");
    EXPECT_FALSE(save_to(target, {{"README.txt", "x"}}, kSaved));
    EXPECT_EQ(read_file(dir.path() / "out.zip.partial"), "theirs");
    EXPECT_EQ(read_file(target), "old");

    // A missing parent folder makes the save fail; it is not created on the way.
    EXPECT_FALSE(save_to(dir.path() / "missing" / "out.zip", {{"README.txt", "x"}}, kSaved));
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}
