/*
 * Turns escaped exceptions and fatal signals into records. Exceptions caught by guard() or passed
 * to report() go through record(), which writes to the diagnostic log and to stderr; an uncaught
 * one reaches it through the terminate handler, whose abort then also enters the signal handler.
 * That handler writes a small crash file from a path prefix that install() prepared.
 * set_thread_name() also gives the calling thread its alternate signal stack, so threads should be
 * named before they do their work.
 */
#include "panics/panics.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "diag/log.hpp"
#include "diag/panic.hpp"

namespace quorvane::panics {

namespace {

thread_local std::string t_name;

// Everything the signal handler needs, prepared before any signal arrives:
// the handler may not allocate or take locks.
char g_crash_prefix[1024] = {0};  // "<folder>/quorvane-crash-"
// Set only after the whole prefix has been copied, so the handler does not build a path from a
// partial one.
bool g_have_crash_folder = false;

std::string location_text(const std::source_location& where) {
    return std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
           std::to_string(where.column());
}

// Rethrowing is the way to reach the object behind an exception_ptr. No exception, or one not
// derived from std::exception, gives no message.
std::optional<std::string> message_of(std::exception_ptr failure) {
    if (!failure) return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::nullopt;
    }
}

void record(std::exception_ptr failure, const std::string& location) {
    diag::PanicInfo info;
    info.thread = thread_name();
    info.location = location;
    info.formatted_message = message_of(failure);
    diag::panic(info);
    const std::string line = stderr_line(info.thread, location);
    [[maybe_unused]] const auto n = ::write(STDERR_FILENO, line.data(), line.size());
}

// The exception is null when terminate was called without one in flight; the record then carries
// no message. The abort raises SIGABRT, so a crash file can follow the record.
[[noreturn]] void on_terminate() {
    record(std::current_exception(), "std::terminate:0:0");
    std::abort();
}

// Async-signal-safe decimal formatting.
char* put_decimal(char* out, char* end, unsigned long long value) {
    // Digits come out lowest first and are copied back in reverse: 305 is stored as 5, 0, 3. A
    // 64-bit value needs at most 20 places.
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < 24);
    while (n > 0 && out < end) *out++ = digits[--n];
    return out;
}

// Stops at the end of the buffer, cutting the text short, and writes no terminator; the caller
// adds one where it is needed.
char* put_text(char* out, char* end, const char* text) {
    while (*text != '\0' && out < end) *out++ = *text++;
    return out;
}

void on_fatal_signal(int sig) {
    if (g_have_crash_folder) {
        char path[1200];
        char* p = path;
        // One byte is held back for the terminator. A prefix of at most 1023 bytes, two numbers of
        // up to 20 digits, the dash and the suffix come to 1070, within the 1199 available.
        char* const end = path + sizeof path - 1;
        p = put_text(p, end, g_crash_prefix);
        struct timespec ts {};
        clock_gettime(CLOCK_REALTIME, &ts);
        p = put_decimal(p, end, static_cast<unsigned long long>(ts.tv_sec));
        p = put_text(p, end, "-");
        p = put_decimal(p, end, static_cast<unsigned long long>(getpid()));
        p = put_text(p, end, ".crash");
        *p = '\0';
        const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            char note[128];
            char* q = note;
            char* const note_end = note + sizeof note;
            q = put_text(q, note_end, "signal=");
            q = put_decimal(q, note_end, static_cast<unsigned long long>(sig));
            q = put_text(q, note_end, " run=");
            if (const diag::Log* log = diag::installed()) q = put_text(q, note_end, log->run_id().c_str());
            q = put_text(q, note_end, "\n");
            [[maybe_unused]] const auto n = write(fd, note, static_cast<size_t>(q - note));
            close(fd);
        }
    }
    // Let the default action end the process with the same signal.
    signal(sig, SIG_DFL);
    // The signal is blocked while its own handler runs, so this one stays pending and ends the
    // process once the handler returns.
    raise(sig);
}

// One thread's alternate signal stack. The handler only formats a path and
// writes a few bytes, so a small stack is plenty.
class SignalStack {
public:
    // A thread that overflowed its stack has no room left for a handler, hence the separate
    // mapping. If a step fails, memory_ stays null and the thread goes on without one.
    SignalStack() {
        void* memory = mmap(nullptr, kSize, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED) return;
        stack_t ss{};
        ss.ss_sp = memory;
        ss.ss_size = kSize;
        if (sigaltstack(&ss, nullptr) != 0) {
            munmap(memory, kSize);
            return;
        }
        memory_ = memory;
    }
    ~SignalStack() {
        if (memory_ == nullptr) return;
        stack_t current{};
        // The stack must be switched off before it is unmapped, and only if it is still the
        // registered one, so that a stack set later by other code is left alone.
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory_) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(memory_, kSize);
    }
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

private:
    static constexpr std::size_t kSize = 64 * 1024;
    void* memory_ = nullptr;
};

void install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    // SA_ONSTACK selects the thread's alternate stack. SA_RESETHAND restores the default action on
    // entry, so the same fault inside the handler ends the process instead of recursing.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &action, nullptr);
}

}  // namespace

std::filesystem::path default_crash_folder(const std::filesystem::path& state_folder) {
    return state_folder / "crash-reports";
}

void install(std::optional<std::filesystem::path> crash_folder) {
    // Also gives the main thread its signal stack before the handlers go in.
    set_thread_name("main");
    if (crash_folder) {
        // Errors are ignored here: without the folder, the open in the handler fails and the crash
        // file is skipped.
        std::error_code ec;
        std::filesystem::create_directories(*crash_folder, ec);
        ::chmod(crash_folder->c_str(), 0700);
        const std::string prefix = (*crash_folder / "quorvane-crash-").string();
        // The terminator must fit too, so 1023 bytes is the longest prefix accepted. A longer one
        // leaves crash files off, while the handlers are still installed.
        if (prefix.size() < sizeof g_crash_prefix) {
            std::memcpy(g_crash_prefix, prefix.c_str(), prefix.size() + 1);
            g_have_crash_folder = true;
        }
    }
    std::set_terminate(on_terminate);
    install_signal_handlers();
}

void install_thread_signal_stack() {
    // Built on a thread's first call and released when that thread ends; further calls on the same
    // thread change nothing.
    thread_local SignalStack stack;
}

void set_thread_name(std::string_view name) {
    install_thread_signal_stack();
    t_name = std::string(name);
    // The kernel limit is 16 bytes with the terminator, and a longer name would be refused
    // outright, not shortened.
    const std::string kernel_name = t_name.substr(0, 15);
    pthread_setname_np(pthread_self(), kernel_name.c_str());
}

std::string thread_name() { return t_name.empty() ? std::string("unnamed") : t_name; }

void report(std::exception_ptr failure, std::source_location where) {
    record(failure, location_text(where));
}

// The result tells whether the body finished; an exception is reported and goes no further.
bool guard(const std::function<void()>& body, std::source_location where) {
    try {
        body();
        return true;
    } catch (...) {
        report(std::current_exception(), where);
        return false;
    }
}

std::thread spawn_named(std::string name, std::function<void()> body) {
    return std::thread([name = std::move(name), body = std::move(body)] {
        // Naming comes first so that a failure in the body is recorded under this name. The guard
        // keeps that failure from reaching std::terminate, so only this thread ends.
        set_thread_name(name);
        guard(body);
    });
}

// For thread "main" and location "a.cpp:3:5" this gives: thread 'main' panicked at a.cpp:3:5, with
// a newline at the end.
std::string stderr_line(std::string_view thread, std::string_view location) {
    std::string line = "thread '";
    line += thread;
    line += "' panicked at ";
    line += location;
    line += "\n";
    return line;
}

}  // namespace quorvane::panics
