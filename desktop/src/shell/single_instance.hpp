// One running copy per user: the first launch holds a lock file and listens
// on a Unix socket beside it; a later launch finds the lock taken, sends its
// arguments and working folder over the socket and ends. Both live in a
// folder only this user can enter (0700), and the listener also checks the
// peer's user id.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quorvane_support/result.hpp"

namespace quorvane::shell {

struct SecondLaunch {
    std::vector<std::string> args;
    std::string cwd;
};

class SingleInstance {
public:
    using OnSecondLaunch = std::function<void(SecondLaunch)>;

    // The folder for the lock and the socket: "$XDG_RUNTIME_DIR/quorvane",
    // else the state folder given.
    static std::filesystem::path default_folder(const std::filesystem::path& state_folder);

    // Becomes the instance (answers the guard) or hands `launch` to the
    // running one (answers none; the caller then ends). Fails when neither
    // works.
    static quorvane_support::Result<std::unique_ptr<SingleInstance>, std::string> acquire(
        const std::filesystem::path& folder, const SecondLaunch& launch);

    // Starts delivering later launches to `callback`, on a listener thread.
    void listen(OnSecondLaunch callback);

    // Stops listening and gives the name up so a new launch can start at
    // once. Idempotent; also done by the destructor.
    void release();

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // The wire form of a launch (one JSON line), for tests.
    static std::string encode(const SecondLaunch& launch);
    static std::optional<SecondLaunch> decode(std::string_view line);

private:
    SingleInstance(std::filesystem::path socket_path, int lock_fd, int listen_fd);
    void serve();

    std::filesystem::path socket_path_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> released_{false};
    OnSecondLaunch callback_;
    std::thread listener_;
};

}  // namespace quorvane::shell
