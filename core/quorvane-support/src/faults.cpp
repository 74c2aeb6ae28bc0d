/*
 * Numbers the passes through named points of a program and, at a chosen number, ends the process
 * or hands back an errno value. A plan comes in through arm, directly or built from environment
 * variables; while armed, point takes the next number, logs it with its site and compares it with
 * the plan. The mutex keeps number, log line and plan in step between threads.
 */
#include "quorvane_support/faults.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <mutex>

namespace quorvane_support::faults {

namespace {

// The plan is written only while disarmed and read only while armed; the
// mutex orders the log's appends and the count's rare re-arming.
std::atomic<bool> g_armed{false};
std::atomic<std::uint64_t> g_count{0};
std::mutex g_mutex;
Plan g_plan;
int g_log_fd = -1;

// The whole text must be a decimal number: empty text, a sign, trailing characters or overflow
// give nullopt. So does 0, since point counts from 1 and would never match it.
std::optional<std::uint64_t> count_of(std::string_view text) {
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n == 0) return std::nullopt;
    return n;
}

void append_line(std::uint64_t n, std::string_view site) noexcept {
    if (g_log_fd < 0) return;
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    if (ec != std::errc()) return;
    std::string line(digits, end);
    line += ' ';
    line += site;
    line += '\n';
    // One write per line with O_APPEND: lines of a crashing child are whole.
    (void)!::write(g_log_fd, line.data(), line.size());
}

}  // namespace

void arm(const Plan& plan) {
    std::lock_guard lock(g_mutex);
    // Disarmed before the plan changes, so that points return early meanwhile; the count is reset
    // before arming, so the first point is number 1 again.
    g_armed.store(false);
    if (g_log_fd >= 0) ::close(g_log_fd);
    g_log_fd = -1;
    g_plan = plan;
    if (!plan.log.empty())
        g_log_fd = ::open(plan.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    g_count.store(0);
    g_armed.store(true);
}

bool arm_from_environment() {
    Plan plan;
    bool any = false;
    if (const char* crash = std::getenv("QUORVANE_CRASH_AT")) {
        plan.crash_at = count_of(crash);
        if (!plan.crash_at) return false;
        any = true;
    }
    if (const char* failing = std::getenv("QUORVANE_FAIL_AT")) {
        const std::string_view text(failing);
        const auto colon = text.find(':');
        if (colon == std::string_view::npos) return false;
        // The form is count:errno, so "3:28" makes the third point return 28.
        plan.fail_at = count_of(text.substr(0, colon));
        const auto err = count_of(text.substr(colon + 1));
        if (!plan.fail_at || !err || *err > 4095) return false;
        plan.fail_errno = static_cast<int>(*err);
        any = true;
    }
    if (const char* log = std::getenv("QUORVANE_FAULT_LOG"); log && *log) {
        plan.log = log;
        any = true;
    }
    // False means a malformed value, and nothing has been armed then. With none of the variables
    // set the result is true, also without arming.
    if (any) arm(plan);
    return true;
}

void disarm() noexcept {
    std::lock_guard lock(g_mutex);
    g_armed.store(false);
    if (g_log_fd >= 0) ::close(g_log_fd);
    g_log_fd = -1;
}

bool armed() noexcept { return g_armed.load(std::memory_order_relaxed); }

std::uint64_t passed() noexcept { return g_count.load(); }

int point(std::string_view site) noexcept {
    if (!g_armed.load(std::memory_order_relaxed)) return 0;
    std::lock_guard lock(g_mutex);
    // Looked at again under the lock, because disarm may have run since the first look.
    if (!g_armed.load()) return 0;
    const std::uint64_t n = g_count.fetch_add(1) + 1;
    append_line(n, site);
    // _exit runs no destructors or atexit handlers and flushes no stdio buffers, much like a
    // crash. The log line is already written by now.
    if (g_plan.crash_at && *g_plan.crash_at == n) ::_exit(137);
    if (g_plan.fail_at && *g_plan.fail_at == n) return g_plan.fail_errno;
    return 0;
}

}  // namespace quorvane_support::faults
