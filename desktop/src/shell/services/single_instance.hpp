// One running copy per user. The exclusive `flock` of a lock file decides
// it, held for the process's life; the Unix socket beside the lock only
// carries a later launch's arguments and working folder to the holder. A
// launch that finds the lock taken hands over and ends, and one that cannot
// hold it never runs as a copy, whether or not the socket answers. Both
// files live in a folder only this user can enter (0700), are never reached
// through a symlink, and the listener also checks the peer's user id.
#pragma once

#include <sys/types.h>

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
    // works (the lock file is a symlink, the running copy cannot be
    // reached); the caller then ends too, without opening the notebook.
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
    void rebind_if_gone();

    std::filesystem::path socket_path_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;  // replaced only on the listener thread, or before it starts
    ino_t socket_inode_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> released_{false};
    OnSecondLaunch callback_;
    std::thread listener_;
};

}  // namespace quorvane::shell
