/*
 * Decides by a lock on a file whether this process becomes the instance, and carries later
 * launches to it over a Unix socket. acquire either returns a guard owning the lock and the bound
 * socket, or sends the launch through hand_over and returns a null pointer. After listen, one
 * thread runs serve, which takes peers one at a time and gives each decoded launch to the callback
 * on that same thread. release raises released_ and writes to the wake pipe to bring the thread to
 * its end.
 */
#include "shell/single_instance.hpp"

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

std::string errno_text(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool fill_address(const fs::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The ending zero byte needs room too: with the 108-byte sun_path of Linux, 107 characters fit
    // and 108 are refused rather than cut short.
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

bool send_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // send may take only a part, so the loop goes on from `done`. MSG_NOSIGNAL turns a peer
        // that hung up into an error instead of a SIGPIPE, which would end the process.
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
    // The holder takes the lock before it binds, so a launch in between finds nothing to connect
    // to. Each try, 50 ms apart, uses a new socket.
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
        // The text is made before close, which may change errno.
        std::string why = errno_text("connect");
        ::close(fd);
        if (std::chrono::steady_clock::now() > give_up) return fail(why);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

fs::path SingleInstance::default_folder(const fs::path& state_folder) {
    // An unset, empty or relative value is passed over.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return fs::path(runtime) / "quorvane";
    return state_folder;
}

std::string SingleInstance::encode(const SecondLaunch& launch) {
    nlohmann::json message = {{"args", launch.args}, {"cwd", launch.cwd}};
    // JSON escapes line breaks inside strings, so the newline added here is the only one and can
    // mark the end. Arguments may hold bytes that are not UTF-8: `replace` substitutes them where
    // the default handler would throw.
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<SecondLaunch> SingleInstance::decode(std::string_view line) {
    auto parsed = quorvane_support::json::parse_strict(line);
    if (!parsed) return std::nullopt;
    nlohmann::json message = std::move(*parsed);
    // `args` is required and one entry that is no string refuses the whole message, while a
    // missing or mistyped `cwd` just stays empty.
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
    ::chmod(folder.c_str(), 0700);

    const fs::path lock_path = folder / "instance.lock";
    const fs::path socket_path = folder / "instance.sock";
    // O_CLOEXEC keeps a program started from here from inheriting the descriptor, which would hold
    // the lock beyond this process's life.
    int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return fail(errno_text("open lock"));
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(lock_fd);
        // EWOULDBLOCK alone means that another process holds the lock; other errors must not be
        // taken for a running instance.
        if (why != EWOULDBLOCK) return fail(std::string("lock: ") + std::strerror(why));
        if (auto sent = hand_over(socket_path, launch); !sent) return fail(std::move(sent).error());
        return std::unique_ptr<SingleInstance>();
    }

    // The lock is ours: a socket file left behind belongs to a run that ended.
    ::unlink(socket_path.c_str());
    sockaddr_un address;
    if (!fill_address(socket_path, address)) {
        ::close(lock_fd);
        return fail(std::string("the socket path is too long"));
    }
    int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd < 0) {
        ::close(lock_fd);
        return fail(errno_text("socket"));
    }
    // The mask denies group and others the socket file from the moment bind creates it. It counts
    // for the whole process, so it is put back at once.
    const mode_t old_mask = ::umask(0077);
    const int bound = ::bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(old_mask);
    if (bound != 0 || ::listen(listen_fd, 8) != 0) {
        std::string why = errno_text("bind");
        ::close(listen_fd);
        ::close(lock_fd);
        return fail(why);
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(socket_path, lock_fd, listen_fd));
}

SingleInstance::SingleInstance(fs::path socket_path, int lock_fd, int listen_fd)
    : socket_path_(std::move(socket_path)), lock_fd_(lock_fd), listen_fd_(listen_fd) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
}

void SingleInstance::listen(OnSecondLaunch callback) {
    // A second call, or one after release, does nothing and drops its callback. The first callback
    // is stored before the thread starts, so serve can read it without a lock.
    if (listener_.joinable() || released_.load()) return;
    callback_ = std::move(callback);
    listener_ = panics::spawn_named("quorvane-instance", [this] { serve(); });
}

void SingleInstance::serve() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // With the pipe the wait has no limit, as a byte from release ends it. Without the pipe,
        // released_ is looked at every 200 ms instead.
        int ready = ::poll(fds, wake_[0] >= 0 ? 2 : 1, wake_[0] >= 0 ? -1 : 200);
        if (released_.load()) return;
        if (ready < 0 && errno == EINTR) continue;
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
        // The size is checked before each read, so the last one may go past the limit by less than
        // a buffer. A message still without a newline is then dropped.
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
                // A peer may also end its message by closing: what has arrived goes to decode, and
                // nothing at all is ignored.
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
    // The first caller alone does the work below. The flag is up before the byte is written, so
    // serve finds it when it wakes.
    if (released_.exchange(true)) return;
    if (wake_[1] >= 0) {
        char one = 1;
        (void)!::write(wake_[1], &one, 1);
    }
    if (listener_.joinable()) {
        // True when the callback itself calls release: a thread cannot join itself, so it is
        // detached.
        if (listener_.get_id() == std::this_thread::get_id()) listener_.detach();
        else listener_.join();
    }
    ::unlink(socket_path_.c_str());
    // The lock goes after the socket and its file. Otherwise a new instance could bind its own
    // socket file and have it removed by the unlink above.
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
    for (int& fd : wake_)
        if (fd >= 0) ::close(fd), fd = -1;
    listen_fd_ = lock_fd_ = -1;
}

SingleInstance::~SingleInstance() { release(); }

}  // namespace quorvane::shell
