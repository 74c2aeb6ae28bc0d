/*
 * Pins how a device gets its name from the machine's own files: os-release text gives the system
 * and version, machine-info and hostname text give the kind, and the two are joined as "kind
 * (system version)" within `max_bytes`. When the joined form is too long the kind is dropped, and
 * a system text that is still too long is cut at a character boundary. The pure functions are
 * tested over tables of text; `MachineFolder` then lays real files in a temporary folder so that
 * the whole path through `device_label` runs without touching /etc.
 */
#include "sync/device_name.hpp"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "quorvane_support/utf8.hpp"

namespace quorvane::sync::device_name {
namespace {

// A file that can't be opened yields an empty string, not an error, so callers may pass the path
// of a file this machine lacks.
std::string text_of(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DeviceName, this_machine_reads_its_os_release_and_the_name_its_owner_gave_it) {
    std::ifstream in("/etc/os-release");
    if (!in) GTEST_SKIP() << "no /etc/os-release on this machine";
    const std::string text = text_of("/etc/os-release");
    const Machine expected = from_os_release(text);
    const Machine m = this_machine();
    // Neither file has to exist here: each is read to text first, and the expected kind comes from
    // the same rule the library applies to that text.
    EXPECT_EQ(m.kind, machine_kind(text_of("/etc/machine-info"), text_of("/etc/hostname")));
    EXPECT_EQ(m.system, expected.system);
    EXPECT_EQ(m.version, expected.version);
    const bool debian_12 = text.find("NAME=\"Debian GNU/Linux\"") != std::string::npos &&
                           text.find("VERSION_ID=\"12\"") != std::string::npos;
    if (debian_12) {
        EXPECT_EQ(m.system, "Debian");
        EXPECT_EQ(m.version, "12");
        // The kind depends on how the host running the test is named, so the full label is built
        // from `m.kind` and can't be a fixed string.
        EXPECT_EQ(device_label(), compose_label(m.kind, "Debian", "12"));
    }
}

TEST(DeviceName, os_release_fields_are_read_as_the_file_writes_them) {
    struct Case {
        const char* text;
        const char* system;
        const char* version;
    };
    const Case cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
         "Debian", "12"},
        // Without a version the pretty name is the system text.
        {"PRETTY_NAME=\"Arch Linux\"\nNAME=\"Arch\"\n", "Arch", ""},
        {"NAME=Fedora\nVERSION_ID=40\n", "Fedora", "40"},
        {"NAME=\"Fedora Linux\"\nVERSION_ID=40\n", "Fedora", "40"},
        {"NAME='Alpine Linux'\nVERSION_ID='3.20'\n", "Alpine", "3.20"},
        // The words are dropped only from the end, and never leave nothing.
        {"NAME=\"Linux Mint\"\nVERSION_ID=\"22\"\n", "Linux Mint", "22"},
        {"NAME=\"Linux\"\nVERSION_ID=\"1\"\n", "Linux", "1"},
        {"NAME=\"GNU/Linux\"\n", "GNU/Linux", ""},
        {"NAME=\"Say \\\"hi\\\"\"\nVERSION_ID=\"1\"\n", "Say \"hi\"", "1"},
        // A key that only starts like another is not it.
        {"NAMES=\"wrong\"\nNAME=\"Right\"\n", "Right", ""},
        // Not UTF-8, or carrying control characters: unreadable.
        {"NAME=\"Bad\xff\"\nVERSION_ID=\"1\x1b[2J\"\n", "Linux", ""},
        {"", "Linux", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Machine m = from_os_release(c.text);
        // Parsing os-release alone leaves the kind at "PC"; a host name comes in through
        // `machine_kind`, which this test doesn't call.
        EXPECT_EQ(m.kind, "PC");
        EXPECT_EQ(m.system, c.system);
        EXPECT_EQ(m.version, c.version);
    }
}

TEST(DeviceName, names_fit_in_32_bytes_without_splitting_a_character) {
    struct Case {
        std::optional<std::string_view> kind;
        std::string system;
        std::string version;
        std::string name;
    };
    // Joined with 1.2.3 this makes 35 bytes of system text. That doesn't fit even without the
    // kind, so 32 bytes are kept: the 29 letters and " 1.".
    const std::string twenty_nine(29, 'a');
    // 30 bytes of system text, then a two-byte letter across bytes 32 and 33.
    const std::string accented = std::string(30, 'b') + " \xC3\xA9x";
    // The 27 and 28 letter rows sit on either side of the limit: "PC (" and ")" add 5 bytes, so 27
    // letters make exactly 32 and keep the kind, while 28 make 33 and lose it. `compose_label`
    // takes the system text as given, so "Debian GNU/Linux" isn't shortened here; that happens
    // while parsing.
    const Case cases[] = {
        {"PC", "Debian GNU/Linux", "12", "PC (Debian GNU/Linux 12)"},
        {std::nullopt, "Debian GNU/Linux", "12", "Debian GNU/Linux 12"},
        {"PC", "Debian GNU/Linux", "", "PC (Debian GNU/Linux)"},
        {"PC", "  Spaced  ", "", "PC (Spaced)"},
        // "PC (" + 28 bytes + ")" is exactly 33: the system text alone.
        {"PC", std::string(28, 'c'), "", std::string(28, 'c')},
        {"PC", std::string(27, 'c'), "", "PC (" + std::string(27, 'c') + ")"},
        {"PC", twenty_nine, "1.2.3", std::string(twenty_nine + " 1.").substr(0, 32)},
        {std::nullopt, accented, "", std::string(30, 'b') + " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system + "|" + c.version);
        const std::string name = compose_label(c.kind, c.system, c.version);
        EXPECT_EQ(name, c.name);
        EXPECT_LE(name.size(), max_bytes);
    }
}

TEST(DeviceName, the_kind_is_the_pretty_host_name_else_the_static_one_else_pc) {
    struct Case {
        const char* machine_info;
        const char* hostname;
        const char* kind;
    };
    // Each source is tried in turn and passed over when it gives no usable name. In the row with
    // localhost in both files, the pretty name is rejected first, then localhost.localdomain,
    // which leaves "PC".
    const Case cases[] = {
        {"PRETTY_HOSTNAME=\"Ana's laptop\"\nCHASSIS=laptop\n", "ana-x1\n", "Ana's laptop"},
        {"CHASSIS=laptop\nPRETTY_HOSTNAME='Büro PC'\n", "", "Büro PC"},
        {"", "ana-x1\n", "ana-x1"},
        {"PRETTY_HOSTNAME=\"\"\n", "  ana-x1  \n", "ana-x1"},
        // Comments and blank lines before the name, as hostname(5) allows.
        {"", "# set at install\n\nstudio\n", "studio"},
        // A pretty name with control characters is unreadable: the static name stands.
        {"PRETTY_HOSTNAME=\"Ana\x1b[2J\"\n", "ana-x1\n", "ana-x1"},
        {"", "localhost\n", "PC"},
        {"PRETTY_HOSTNAME=localhost\n", "localhost.localdomain\n", "PC"},
        {"", "", "PC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.machine_info) + "|" + c.hostname);
        EXPECT_EQ(machine_kind(c.machine_info, c.hostname), c.kind);
    }
}

// A folder standing for /etc: the files this machine's name is read from.
class MachineFolder {
public:
    MachineFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-machine-XXXXXX").string();
        // mkdtemp replaces the X's inside the buffer it is given, so `pattern` has to be writable
        // and `root_` can be taken from it only after the call. A throw here skips the destructor,
        // but no folder has been made yet.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        root_ = pattern;
        // Only the paths are set; none of the files exists until `lay` writes it, so a new folder
        // stands for a machine that has none of them.
        files_.os_release = (root_ / "os-release").string();
        files_.os_release_fallback = (root_ / "lib-os-release").string();
        files_.machine_info = (root_ / "machine-info").string();
        files_.hostname = (root_ / "hostname").string();
    }
    ~MachineFolder() {
        // The error_code overload keeps a failed cleanup from throwing out of the destructor,
        // which would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    // A copy would hold the same `root_`, and the first of the two to be destroyed would delete
    // the folder under the other.
    MachineFolder(const MachineFolder&) = delete;
    MachineFolder& operator=(const MachineFolder&) = delete;

    // Writes `text` to `path`, or removes it when there is none.
    static void lay(const std::string& path, const std::optional<std::string>& text) {
        // Removing a file that isn't there is the ordinary case for a first write, so the outcome
        // is not looked at.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        if (text) std::ofstream(path, std::ios::binary) << *text;
    }
    const MachineFiles& files() const { return files_; }

private:
    std::filesystem::path root_;
    MachineFiles files_;
};

TEST(DeviceName, a_device_is_named_by_its_host_name_and_system_within_32_bytes) {
    const std::string debian_12 =
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n";
    struct Case {
        std::optional<std::string> machine_info;
        std::optional<std::string> hostname;
        std::string os_release;
        std::string name;
    };
    // 40 bytes of host name and 12 of " (Debian 12)" make 52, over the limit, so only "Debian 12"
    // is expected. A host name is dropped whole, never shortened to fit.
    const std::string forty(40, 'h');
    // "Ana’s läptop" is 12 characters and 15 bytes; with " (Debian 12)" it is 27.
    const std::string curly = "Ana\u2019s l\u00e4ptop";
    // 20 bytes of kind (18 letters and one two-byte one) and " (Debian 12)": exactly 32.
    const std::string fits = std::string(18, 'k') + "\u00e9";
    // One byte more: 33, so the system text alone.
    const std::string over = std::string(19, 'k') + "\u00e9";
    // A system text of 40 bytes ending in two-byte letters: byte 32 begins one, 33 ends it.
    const std::string long_system = "NAME=\"" + std::string(31, 's') + "\u00e9\u00e9\u00e9\u00e9\"\nVERSION_ID=1\n";
    const Case cases[] = {
        {"PRETTY_HOSTNAME=\"Ana's laptop\"\n", "ana-x1\n", debian_12, "Ana's laptop (Debian 12)"},
        {std::nullopt, "ana-x1\n", debian_12, "ana-x1 (Debian 12)"},
        {std::nullopt, std::nullopt, debian_12, "PC (Debian 12)"},
        {"PRETTY_HOSTNAME=\"\"\n", "\n", debian_12, "PC (Debian 12)"},
        {std::nullopt, forty + "\n", debian_12, "Debian 12"},
        {"PRETTY_HOSTNAME=\"" + curly + "\"\n", std::nullopt, debian_12, curly + " (Debian 12)"},
        {"PRETTY_HOSTNAME=\"" + fits + "\"\n", std::nullopt, debian_12, fits + " (Debian 12)"},
        {"PRETTY_HOSTNAME=\"" + over + "\"\n", std::nullopt, debian_12, "Debian 12"},
        {"PRETTY_HOSTNAME=\"Ana's laptop\"\n", std::nullopt, long_system, std::string(31, 's')},
    };
    // One folder serves the whole table, so each pass lays all three files again; a nullopt must
    // remove what the row before left, or its host name would leak into the next label.
    MachineFolder etc;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine_info.value_or("-") + "|" + c.hostname.value_or("-"));
        MachineFolder::lay(etc.files().machine_info, c.machine_info);
        MachineFolder::lay(etc.files().hostname, c.hostname);
        MachineFolder::lay(etc.files().os_release, c.os_release);
        const std::string name = device_label(etc.files());
        EXPECT_EQ(name, c.name);
        EXPECT_LE(name.size(), max_bytes);
        // The size check alone would pass a name cut in the middle of a letter; this one catches
        // it.
        EXPECT_TRUE(quorvane_support::utf8::is_valid(name));
    }
    // Without /etc/os-release the fallback file names the system.
    MachineFolder::lay(etc.files().os_release, std::nullopt);
    MachineFolder::lay(etc.files().os_release_fallback, "NAME=Fedora\nVERSION_ID=40\n");
    // The host part comes from the machine-info file laid by the last row of the table, which is
    // still in place. A new last row with another pretty name would change this expectation.
    EXPECT_EQ(device_label(etc.files()), "Ana's laptop (Fedora 40)");
}

}  // namespace
}  // namespace quorvane::sync::device_name
