/*
 * Reads the test options in one pass over the arguments, then checks the one rule that spans two
 * of them, so those two may come in either order. The first bad option ends the reading with its
 * error line, and the caller gets no partly filled seams. Arguments it does not know are skipped
 * without an error, and a repeated option keeps its last value.
 */
#include "app/test_seams.hpp"

#include <optional>
#include <string_view>

namespace quorvane::app {

namespace {

// One to five digits must follow the prefix and end the text, so a trailing slash or a path is
// refused, and so is the name localhost.
bool loopback_base(std::string_view url) {
    for (std::string_view prefix : {"http://127.0.0.1:", "http://[::1]:"}) {
        if (!url.starts_with(prefix)) continue;
        const std::string_view port = url.substr(prefix.size());
        if (port.empty() || port.size() > 5) return false;
        for (char c : port) {
            if (c < '0' || c > '9') return false;
        }
        return true;
    }
    return false;
}

// A signed count of milliseconds within a year either way.
std::optional<std::int64_t> clock_offset(std::string_view text) {
    constexpr std::int64_t kYearMs = 366LL * 86'400'000;
    const bool negative = text.starts_with('-');
    const std::string_view digits = negative ? text.substr(1) : text;
    // The limit, 31,622,400,000, has eleven digits, so longer text is refused before the loop and
    // the sum cannot overflow. A lone "-" leaves no digits and is refused too.
    if (digits.empty() || digits.size() > 11) return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > kYearMs) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace

quorvane_support::Result<TestSeams, std::string> read_test_seams(
    const std::vector<std::string>& args, bool test_host) {
    TestSeams seams;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--session-notifications" || args[i] == "--test-sign-in") {
            if (!test_host)
                return quorvane_support::fail(args[i] + " needs --headless --test-host");
            (args[i] == "--test-sign-in" ? seams.test_sign_in : seams.session_notifications) = true;
            continue;
        }
        const bool dialog = args[i] == "--dialog";
        const bool base = args[i] == "--api-base";
        const bool speech = args[i] == "--test-speech";
        const bool update_key = args[i] == "--update-key";
        const bool clock = args[i] == "--test-clock-offset";
        if (!dialog && !base && !speech && !update_key && !clock) continue;
        if (!test_host) return quorvane_support::fail(args[i] + " needs --headless --test-host");
        if (i + 1 >= args.size()) return quorvane_support::fail(args[i] + " needs a value");
        // Steps past the value so that the loop does not read it as an option. Whatever follows is
        // taken: "--dialog --api-base" makes "--api-base" the dialog's path.
        const std::string& value = args[++i];
        if (dialog) {
            seams.dialog = std::filesystem::path(value);
        } else if (speech) {
            seams.speech = std::filesystem::path(value);
        } else if (update_key) {
            seams.update_key = std::filesystem::path(value);
        } else if (clock) {
            seams.clock_offset_ms = clock_offset(value);
            if (!seams.clock_offset_ms) return quorvane_support::fail("--test-clock-offset takes milliseconds within a year");
        } else {
            if (!loopback_base(value))
                return quorvane_support::fail("--api-base takes http://127.0.0.1:PORT");
            seams.api_base = value;
        }
    }
    // The providers' test ids lead nowhere but to a service on this machine.
    if (seams.test_sign_in && !seams.api_base)
        return quorvane_support::fail("--test-sign-in needs --api-base http://127.0.0.1:PORT");
    return seams;
}

}  // namespace quorvane::app
