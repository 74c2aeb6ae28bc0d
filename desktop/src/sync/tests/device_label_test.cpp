/*
 * Pins how a machine's label is put together: os-release text is parsed into a Machine of kind,
 * system and version, and these are joined as "kind (system version)" within `max_bytes`. The
 * parsing and joining tests run over fixed tables. The first test reads the real /etc/os-release,
 * so it takes its expectations from running the parser on that same text.
 */
#include "sync/device_label.hpp"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace quorvane::sync::device_name {
namespace {

TEST(DeviceName, this_machine_reads_as_a_pc_with_its_os_release_name_and_version) {
    std::ifstream in("/etc/os-release");
    if (!in) GTEST_SKIP() << "no /etc/os-release on this machine";
    std::stringstream text;
    text << in.rdbuf();
    const Machine expected = from_os_release(text.str());
    const Machine m = this_machine();
    EXPECT_EQ(m.kind, "PC");
    EXPECT_EQ(m.system, expected.system);
    EXPECT_EQ(m.version, expected.version);
    // The closing quote in the first search matters: a line PRETTY_NAME="Debian GNU/Linux 12
    // (bookworm)" also contains NAME="Debian GNU/Linux, and the quote right after Linux is what
    // tells the NAME line from it.
    const bool debian_12 = text.str().find("NAME=\"Debian GNU/Linux\"") != std::string::npos &&
                           text.str().find("VERSION_ID=\"12\"") != std::string::npos;
    if (debian_12) {
        EXPECT_EQ(device_label(), "PC (Debian GNU/Linux 12)");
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
         "Debian GNU/Linux", "12"},
        // Without a version the pretty name is the system text.
        {"PRETTY_NAME=\"Arch Linux\"\nNAME=\"Arch\"\n", "Arch Linux", ""},
        {"NAME=Fedora\nVERSION_ID=40\n", "Fedora", "40"},
        {"NAME='Alpine Linux'\nVERSION_ID='3.20'\n", "Alpine Linux", "3.20"},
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
        // The os-release text has no say in the kind: it is "PC" for each row, readable or not.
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
    // With version 1.2.3 the system text is 29 + 6 = 35 bytes, too long even without the kind, so
    // the expected name is its first 32 bytes: the 29 letters and " 1.".
    const std::string twenty_nine(29, 'a');
    // 30 bytes of system text, then a two-byte letter across bytes 32 and 33.
    const std::string accented = std::string(30, 'b') + " \xC3\xA9x";
    // For `accented` a plain cut at 32 would keep only the first byte of the two-byte letter. The
    // cut backs up to 31 bytes instead, and the space before the letter stays as the last byte.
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

}  // namespace
}  // namespace quorvane::sync::device_name
