#include "shell/services/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "panics/panics.hpp"
#include "quorvane_support/strict_json.hpp"

namespace quorvane::shell {

namespace fs = std::filesystem;
using quorvane_support::fail;

namespace {

constexpr std::size_t kMaxMessage = 64 * 1024;
constexpr int kPeerTimeoutMs = 2000;
// Well inside the three seconds a later launch keeps trying to connect.
constexpr int kSocketCheckMs = 500;

std::string errno_text(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool fill_address(const fs::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

bool send_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Sends the launch to the running instance; it may still be binding its
// socket, so connecting is retried for a short while.
quorvane_support::Result<void, std::string> hand_over(const fs::path& socket_path, const SecondLaunch& launch) {
    sockaddr_un address;
    if (!fill_address(socket_path, address)) return fail(std::string("the socket path is too long"));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fail(errno_text("socket"));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            bool sent = send_all(fd, SingleInstance::encode(launch));
            ::close(fd);
            if (!sent) return fail(errno_text("send"));
            return {};
        }
        std::string why = errno_text("connect");
        ::close(fd);
        if (std::chrono::steady_clock::now() > give_up) return fail(why);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Binds and listens on a fresh socket at `path`, replacing whatever is
// there: only the lock holder calls it, so a file at that name is a leftover
// of an ended run or something removed under the running one. -1 with errno
// on failure.
int bind_socket(const fs::path& path) {
    sockaddr_un address;
    if (!fill_address(path, address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ::unlink(path.c_str());
    const mode_t old_mask = ::umask(0077);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(old_mask);
    if (bound != 0 || ::listen(fd, 8) != 0) {
        const int why = errno;
        ::close(fd);
        errno = why;
        return -1;
    }
    return fd;
}

// The identity of the socket file the listener bound, to notice it gone.
ino_t inode_of(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) ? st.st_ino : 0;
}

}  // namespace

fs::path SingleInstance::default_folder(const fs::path& state_folder) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return fs::path(runtime) / "quorvane";
    return state_folder;
}

std::string SingleInstance::encode(const SecondLaunch& launch) {
    nlohmann::json message = {{"args", launch.args}, {"cwd", launch.cwd}};
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<SecondLaunch> SingleInstance::decode(std::string_view line) {
    auto parsed = quorvane_support::json::parse_strict(line);
    if (!parsed) return std::nullopt;
    nlohmann::json message = std::move(*parsed);
    if (!message.is_object() || !message.contains("args") || !message["args"].is_array()) return std::nullopt;
    SecondLaunch launch;
    for (const auto& arg : message["args"]) {
        if (!arg.is_string()) return std::nullopt;
        launch.args.push_back(arg.get<std::string>());
    }
    if (message.contains("cwd") && message["cwd"].is_string()) launch.cwd = message["cwd"].get<std::string>();
    return launch;
}

quorvane_support::Result<std::unique_ptr<SingleInstance>, std::string> SingleInstance::acquire(
    const fs::path& folder, const SecondLaunch& launch) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail("cannot create " + folder.filename().string() + ": " + ec.message());
    // The folder itself, never what a symlink in its place points to: only
    // a folder of this user's, made private, holds the lock and the socket.
    int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd < 0) return fail(errno_text(("open " + folder.string()).c_str()));
    struct stat dir_st {};
    if (::fstat(dir_fd, &dir_st) != 0 || dir_st.st_uid != ::getuid()) {
        ::close(dir_fd);
        return fail(folder.string() + " belongs to another user");
    }
    ::fchmod(dir_fd, 0700);

    const fs::path socket_path = folder / "instance.sock";
    int lock_fd = ::openat(dir_fd, "instance.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    const int open_error = errno;
    ::close(dir_fd);
    if (lock_fd < 0) {
        if (open_error == ELOOP) return fail(std::string("the lock file is a symbolic link, which is never followed"));
        return fail(std::string("open lock: ") + std::strerror(open_error));
    }
    struct stat lock_st {};
    if (::fstat(lock_fd, &lock_st) != 0 || !S_ISREG(lock_st.st_mode)) {
        ::close(lock_fd);
        return fail(std::string("the lock file is not a plain file"));
    }
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        if (why != EWOULDBLOCK) {
            ::close(lock_fd);
            return fail(std::string("lock: ") + std::strerror(why));
        }
        auto sent = hand_over(socket_path, launch);
        if (sent) {
            ::close(lock_fd);
            return std::unique_ptr<SingleInstance>();
        }
        // The lock decides: while it is held, another copy is running and
        // this launch must not become a second one, whether or not the
        // socket answers. The holder may have ended meanwhile, leaving it
        // free.
        if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(lock_fd);
            return fail("another copy is running but did not take this launch: " + std::move(sent).error());
        }
    }

    int listen_fd = bind_socket(socket_path);
    if (listen_fd < 0) {
        std::string why = errno_text("bind");
        ::close(lock_fd);
        return fail(why);
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(socket_path, lock_fd, listen_fd));
}

SingleInstance::SingleInstance(fs::path socket_path, int lock_fd, int listen_fd)
    : socket_path_(std::move(socket_path)),
      lock_fd_(lock_fd),
      listen_fd_(listen_fd),
      socket_inode_(inode_of(socket_path_)) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
}

void SingleInstance::rebind_if_gone() {
    if (socket_inode_ != 0 && inode_of(socket_path_) == socket_inode_) return;
    const int fd = bind_socket(socket_path_);
    if (fd < 0) return;  // tried again at the next check
    ::close(listen_fd_);
    listen_fd_ = fd;
    socket_inode_ = inode_of(socket_path_);
}

void SingleInstance::listen(OnSecondLaunch callback) {
    if (listener_.joinable() || released_.load()) return;
    callback_ = std::move(callback);
    listener_ = panics::spawn_named("quorvane-instance", [this] { serve(); });
}

void SingleInstance::serve() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        int ready = ::poll(fds, wake_[0] >= 0 ? 2 : 1, kSocketCheckMs);
        if (released_.load()) return;
        if (ready < 0 && errno == EINTR) continue;
        // A socket file removed or replaced under the running copy is bound
        // again, so that later launches still reach it.
        if (ready == 0) rebind_if_gone();
        if (ready <= 0 || !(fds[0].revents & POLLIN)) continue;
        int peer = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        ucred cred{};
        socklen_t length = sizeof cred;
        if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != ::getuid()) {
            ::close(peer);
            continue;
        }
        // One line, bounded in size and in time: a stuck peer cannot hold the
        // listener.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerTimeoutMs);
        char buffer[4096];
        bool complete = false;
        while (line.size() < kMaxMessage) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) break;
            pollfd p{peer, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
            ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                complete = !line.empty();
                break;
            }
            line.append(buffer, static_cast<std::size_t>(n));
            if (auto end = line.find('\n'); end != std::string::npos) {
                line.resize(end);
                complete = true;
                break;
            }
        }
        ::close(peer);
        if (!complete) continue;
        if (auto launch = decode(line); launch && callback_) callback_(std::move(*launch));
    }
}

void SingleInstance::release() {
    if (released_.exchange(true)) return;
    if (wake_[1] >= 0) {
        char one = 1;
        (void)!::write(wake_[1], &one, 1);
    }
    if (listener_.joinable()) {
        if (listener_.get_id() == std::this_thread::get_id()) listener_.detach();
        else listener_.join();
    }
    ::unlink(socket_path_.c_str());
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
    for (int& fd : wake_)
        if (fd >= 0) ::close(fd), fd = -1;
    listen_fd_ = lock_fd_ = -1;
}

SingleInstance::~SingleInstance() { release(); }

}  // namespace quorvane::shell
