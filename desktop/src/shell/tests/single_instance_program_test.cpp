// The single instance as a user meets it: a second launch of the real
// program either hands over to the running copy or ends, and one that holds
// no lock never opens the notebook.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "test_support/temp_folder.hpp"
#include "shell/tests/program.hpp"

namespace quorvane::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvane::testing::Program;
using quorvane::testing::TempFolder;

bool any_notebook_under(const fs::path& folder) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".db") return true;
    return false;
}

class SingleInstanceProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Program::built()) GTEST_SKIP() << "the program is not built beside the tests";
    }
    TempFolder home_;
    fs::path instance_folder() const { return home_.path() / "run" / "quorvane"; }
};

TEST_F(SingleInstanceProgram, with_the_socket_deleted_a_second_launch_still_ends) {
    Program first(home_.path(), {"--headless", "--test-host"});
    ASSERT_NE(first.first_line(30s).find("QUORVANE_TEST_HOST"), std::string::npos);
    ASSERT_TRUE(fs::remove(instance_folder() / "instance.sock"));

    Program second(home_.path(), {"--headless", "--at-login"});
    // Handed over (0) once the running copy binds its socket again; never a
    // second running copy.
    EXPECT_EQ(second.wait(30s), 0);
}

TEST_F(SingleInstanceProgram, a_lock_file_that_is_a_symlink_is_refused_and_nothing_is_opened) {
    fs::create_directories(instance_folder());
    const fs::path target = home_.path() / "target.txt";
    quorvane::testing::write_file(target, "precious");
    fs::create_symlink(target, instance_folder() / "instance.lock");

    Program app(home_.path(), {"--headless"});
    EXPECT_EQ(app.wait(30s), 1);
    EXPECT_EQ(quorvane::testing::read_file(target), "precious");
    EXPECT_FALSE(any_notebook_under(home_.path() / "data"));
}

}  // namespace
}  // namespace quorvane::shell
