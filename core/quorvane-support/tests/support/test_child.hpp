// Runs this test program again as a child process with one test selected:
// for behaviour that ends or endangers the process (exits, crashes, signals).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace quorvane::testing {

// `test` is the full test name; `variables` ("NAME=value") are added to the
// environment. Standard output is discarded, standard error goes to
// `stderr_path` (discarded when empty). Answers the wait status, or -1 when
// the child could not start.
inline int run_test_in_child(const std::string& test, std::vector<std::string> variables,
                             const std::filesystem::path& stderr_path = {}) {
    const std::string filter = "--gtest_filter=" + test;
    char* argv[] = {const_cast<char*>("child"), const_cast<char*>(filter.c_str()), nullptr};
    // The added variables come first: getenv answers the first of a name,
    // so one inherited from this process cannot shadow them.
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
                                     stderr_path.empty() ? "/dev/null" : stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

}  // namespace quorvane::testing
