/*
 * Exercises the generator in-process through run and render. The file tests share a fixture that
 * gives each test its own temporary folder, a module path in it and a stream holding the messages
 * of the latest call. One writes the module from the real tables, then damages that text in one
 * way at a time and expects the check to notice; another expects malformed command lines to leave
 * no file. The last test feeds names straight to render.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "names_file.hpp"

namespace quorvane::bridge_names {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void overwrite(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class BridgeNamesFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "bridge-names-XXXXXX").string();
        // mkdtemp replaces the X's inside the buffer it is given, so the pattern must be a mutable
        // string and folder_ can be set only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        module_ = folder_ / "names.generated.ts";
    }
    void TearDown() override { fs::remove_all(folder_); }

    int call(std::vector<std::string_view> args) {
        // Emptied before each run, so an assertion on the messages cannot be met by an earlier
        // call.
        err_.str({});
        return run("quorvane_bridge_names", args, err_);
    }

    fs::path folder_;
    fs::path module_;
    std::ostringstream err_;
};

TEST_F(BridgeNamesFile, check_accepts_only_the_module_as_written_and_names_the_way_to_rewrite_it) {
    ASSERT_EQ(call({"--write", module_.c_str()}), 0) << err_.str();
    const std::string written = read(module_);
    EXPECT_NE(written.find("  'sync_now',\n"), std::string::npos);
    EXPECT_NE(written.find("  'dictation://state',\n"), std::string::npos);
    // Shows that the mode was widened after the durable write, which starts at 0600.
    EXPECT_EQ(fs::status(module_).permissions() & fs::perms::others_read, fs::perms::others_read);
    EXPECT_EQ(call({"--check", module_.c_str()}), 0) << err_.str();
    EXPECT_EQ(err_.str(), "");

    struct Case {
        const char* what;
        std::function<void(std::string&)> edit;  // null: the file is removed
        const char* says;
    };
    // The tables are fixed while the test runs, so the file is changed in the opposite direction:
    // a gained command is a line taken out of the file. The 14 characters erased are that whole
    // line: two spaces, ten for the quoted name, a comma and the newline. The names searched for
    // must be in the tables, since erase or insert at npos throws.
    const Case cases[] = {
        {"a command the table gained",
         [](std::string& t) { t.erase(t.find("  'sync_now',\n"), 14); }, "does not match"},
        {"an event the table lost",
         [](std::string& t) { t.insert(t.find("  'voice:drain',\n"), "  'voice:gone',\n"); },
         "does not match"},
        {"line ends rewritten by an editor",
         [](std::string& t) {
             // The insertion moves the newline to at + 1, so the search resumes at at + 2; from at
             // + 1 it would find the same newline forever.
             for (auto at = t.find('\n'); at != std::string::npos; at = t.find('\n', at + 2))
                 t.insert(at, "\r");
         },
         "does not match"},
        {"the last newline dropped", [](std::string& t) { t.pop_back(); }, "does not match"},
        {"no file at all", nullptr, "is missing"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that the damages do not add up.
        std::string text = written;
        if (c.edit) {
            c.edit(text);
            overwrite(module_, text);
        } else {
            // This case comes last, so the check after the loop also runs without a file.
            fs::remove(module_);
        }
        EXPECT_EQ(call({"--check", module_.c_str(), "--regenerate", "make names"}), 1) << c.what;
        EXPECT_NE(err_.str().find(c.says), std::string::npos) << c.what << ": " << err_.str();
        EXPECT_NE(err_.str().find("Regenerate it with: make names\n"), std::string::npos) << c.what;
    }

    // Without a hint from the build, the program names its own write mode.
    EXPECT_EQ(call({"--check", module_.c_str()}), 1);
    EXPECT_NE(err_.str().find("quorvane_bridge_names --write " + module_.string()), std::string::npos);
}

TEST_F(BridgeNamesFile, a_malformed_command_line_writes_nothing) {
    // The views point into module_ itself, which outlives the list; a temporary from
    // module_.string() would leave them dangling. The last two lines have an accepted length but a
    // wrong option, or an option that the write mode does not take.
    const std::vector<std::vector<std::string_view>> lines = {
        {}, {"--check"}, {"--write"}, {"--check", module_.c_str(), "--regenerate"},
        {"--write", module_.c_str(), "--regenerate", "x"}, {"--check", module_.c_str(), "--hint", "x"},
    };
    for (const auto& line : lines) {
        EXPECT_EQ(call(line), 2) << line.size();
        EXPECT_NE(err_.str().find("usage:"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(module_));
}

TEST(BridgeNames, a_name_that_could_leave_its_quotes_is_refused) {
    constexpr std::array<std::string_view, 1> fine{"entries_count"};
    for (std::string_view bad : {"it's", "back\\slash", "two\nlines", "", "</script>", "a b"}) {
        // The bad name is tried in each list with a good one in the other, so a refusal can come
        // only from the bad name.
        const std::array<std::string_view, 1> names{bad};
        auto as_command = render(names, fine);
        auto as_event = render(fine, names);
        ASSERT_FALSE(as_command) << bad;
        ASSERT_FALSE(as_event) << bad;
        EXPECT_NE(as_command.error().find(std::string(bad)), std::string::npos);
    }
    // Together these names cover the accepted punctuation: underscore, hyphen, colon and slash.
    EXPECT_TRUE(render(fine, std::array<std::string_view, 2>{"settings-sync:status", "dictation://level"}));
}

}  // namespace
}  // namespace quorvane::bridge_names
