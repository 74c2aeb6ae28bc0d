/*
 * Starts a PulseAudio server as a child process and runs client tools against it, with output
 * collected in two log files. The constructor spawns the server and polls until a client gets an
 * answer, the server exits, or ten seconds pass; callers must check ready() before relying on it.
 * Server and clients share one folder and one socket path, and pid_ is -1 whenever there is no
 * child left to stop.
 */
#include "voice/tests/private_pulse.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace quorvane::voice::testing {

namespace {

pid_t spawn_in(const std::filesystem::path& folder, std::vector<std::string> argv,
               const std::filesystem::path& output) {
    // This list replaces the whole environment of the child, so the desktop's own sound settings
    // do not reach it. PULSE_SERVER points client tools at the private socket without an argument.
    std::vector<std::string> env = {
        "HOME=" + folder.string(),
        "XDG_RUNTIME_DIR=" + folder.string(),
        "PULSE_SERVER=unix:" + (folder / "pa.sock").string(),
    };
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    std::vector<char*> args;
    // The pointers refer into argv's own strings, so argv must not change until the spawn call has
    // returned.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in the order added: stdout must already be the log when stderr is copied
    // from it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

}  // namespace

PrivatePulse::PrivatePulse(std::vector<std::string> modules) {
    // Staying in the foreground keeps pid_ the server's own pid, which the waiting and killing
    // below depend on.
    std::vector<std::string> argv = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                     "--use-pid-file=no", "--disable-shm=yes"};
    argv.push_back("--load=module-native-protocol-unix socket=" + (temp_.path() / "pa.sock").string() +
                   " auth-anonymous=1");
    for (const auto& m : modules) argv.push_back("--load=" + m);
    pid_ = spawn_in(temp_.path(), argv, temp_.path() / "server.log");
    if (pid_ < 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        // The socket file alone is not enough; a client must also get an answer.
        if (std::filesystem::exists(temp_.path() / "pa.sock") && run({"pactl", "info"})) {
            ready_ = true;
            return;
        }
        int status = 0;
        // The exited child is reaped here, so pid_ is cleared to keep kill_server from signalling
        // a pid that may be reused.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

PrivatePulse::~PrivatePulse() { kill_server(); }

std::string PrivatePulse::server() const { return "unix:" + (temp_.path() / "pa.sock").string(); }

// The caller has to reap the pid it gets; run() does so itself.
pid_t PrivatePulse::spawn(std::vector<std::string> argv) const {
    return spawn_in(temp_.path(), std::move(argv), temp_.path() / "clients.log");
}

bool PrivatePulse::run(std::vector<std::string> argv) const {
    const pid_t pid = spawn(std::move(argv));
    if (pid < 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void PrivatePulse::kill_server() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    // Waiting reaps the child, so the server is really gone on return. A second call, such as the
    // destructor's, does nothing.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string PrivatePulse::log() const {
    return ::quorvane::testing::read_file(temp_.path() / "server.log") +
           ::quorvane::testing::read_file(temp_.path() / "clients.log");
}

}  // namespace quorvane::voice::testing
