// Runs a subject as a user without privileges, so that a refusal resting on
// file modes is seen even when the tests run as root (root writes into any
// folder and reads any file).
//
// The subject runs in a forked child of the test program, which first gives
// up root exactly as `setpriv --reuid=65534 --regid=65534 --clear-groups`
// does: no supplementary groups, then the group, then the user. The test
// program cannot simply be started again under setpriv: its native
// libraries may sit in root's own cache folder, which that user may not
// enter. As any other user the child keeps its user, who has no privilege
// over modes already.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace quorvane::testing {

inline constexpr uid_t kUnprivilegedId = 65534;

// Whether the subject's child changes its user.
inline bool drops_privileges() { return ::geteuid() == 0; }

// A temporary folder under the system's temporary folder (whose parents
// anyone may enter) that the subject owns and may enter; removed with the
// object.
class UnprivilegedFolder {
public:
    UnprivilegedFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-unprivileged-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        path_ = pattern;
        if (drops_privileges() && ::chown(path_.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) path_.clear();
    }
    ~UnprivilegedFolder() {
        if (path_.empty()) return;
        // The subject may have taken its own rights away: give them back.
        std::error_code ec;
        ::chmod(path_.c_str(), 0700);
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0700);
        std::filesystem::remove_all(path_, ec);
    }
    UnprivilegedFolder(const UnprivilegedFolder&) = delete;
    UnprivilegedFolder& operator=(const UnprivilegedFolder&) = delete;

    bool ready() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs `subject` in a forked child as the unprivileged user, in `folder`.
// Its assertions report in the child's output as usual. Answers the wait
// status: exit 0 when the subject returned without a failed assertion, 1
// when one failed, 3 when the user could not be changed.
template <class Subject>
int run_unprivileged(const std::filesystem::path& folder, Subject subject) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (drops_privileges() && (::setgroups(0, nullptr) != 0 ||
                                   ::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
                                   ::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0))
            ::_exit(3);
        if (::chdir(folder.c_str()) != 0) ::_exit(3);
        subject();
        std::fflush(nullptr);
        // No destructor runs here: the parent's objects stay the parent's.
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

// Whether a wait status is a clean exit.
inline bool exited_cleanly(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace quorvane::testing
