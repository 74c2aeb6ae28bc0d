/*
 * Turns the page's reason text into a prompt, asks the desktop whether the owner is present and
 * maps the answer to a result. LockGate first looks at the cancel flag, then passes the prepared
 * reason to its check and translates every outcome but Confirmed into a lock error. SystemLock is
 * the check that reaches the desktop, and one process-wide flag keeps a second prompt from opening
 * over the first.
 */
#include "sync_client/devices/lock.hpp"

#include "shell/session_services.hpp"

namespace quorvane::sync_client {

namespace {

std::atomic<bool> prompt_flag{false};

// The length of the UTF-8 white-space character at `at`, 0 when there is
// none: the ASCII blanks and the Unicode space separators, line and
// paragraph separators.
std::size_t blank_at(std::string_view text, std::size_t at) {
    // Bytes are compared as unsigned, because a plain char may be signed and would then never
    // equal a value such as 0xC2.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(at);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    const std::size_t left = text.size() - at;
    if (c == 0xC2 && left >= 2 && (byte(at + 1) == 0x85 || byte(at + 1) == 0xA0)) return 2;
    if (left < 3) return 0;
    const unsigned char b = byte(at + 1), d = byte(at + 2);
    if (c == 0xE1 && b == 0x9A && d == 0x80) return 3;                 // U+1680
    // The third byte up to 0x8A covers U+2000 to U+200A; the others are U+2028, U+2029 and U+202F.
    if (c == 0xE2 && b == 0x80 && (d <= 0x8A || d == 0xA8 || d == 0xA9 || d == 0xAF)) return 3;
    if (c == 0xE2 && b == 0x81 && d == 0x9F) return 3;                 // U+205F
    if (c == 0xE3 && b == 0x80 && d == 0x80) return 3;                 // U+3000
    return 0;
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string_view trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t n = blank_at(text, begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Steps back from the last byte to the first byte of its character, which must be a blank
        // reaching exactly to the end. For "a" followed by U+3000, end is 4, start goes from 3 to
        // 1, blank_at gives 3 and end becomes 1.
        std::size_t start = end - 1;
        while (start > begin && continuation(text[start])) --start;
        if (blank_at(text, start) != end - start) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

error::BridgeError refusal(LockOutcome outcome) {
    switch (outcome) {
        case LockOutcome::Failed: return error::BridgeError::lock("failed");
        case LockOutcome::NoLock: return error::BridgeError::lock("noLock");
        case LockOutcome::Unavailable: return error::BridgeError::lock("unavailable");
        // LockGate returns before calling this for Confirmed, so that case is listed only to keep
        // the switch complete.
        case LockOutcome::Cancelled:
        case LockOutcome::Confirmed: break;
    }
    return error::BridgeError::lock("cancelled");
}

LockOutcome outcome_of(shell::OwnerAnswer answer) {
    switch (answer) {
        case shell::OwnerAnswer::Confirmed: return LockOutcome::Confirmed;
        case shell::OwnerAnswer::Failed: return LockOutcome::Failed;
        case shell::OwnerAnswer::Cancelled: return LockOutcome::Cancelled;
        case shell::OwnerAnswer::Unavailable: break;
    }
    return LockOutcome::Unavailable;
}

// Lowers the prompt flag however the check ends.
struct PromptShown {
    ~PromptShown() { prompt_flag.store(false); }
};

}  // namespace

std::string_view default_reason(LockPurpose purpose) {
    switch (purpose) {
        case LockPurpose::NewRecoveryCode: return "confirm it's you before making a new recovery code";
        case LockPurpose::AddDevice: return "confirm it's you before a device is added to your account";
        case LockPurpose::RemoveDevice: break;
    }
    return "confirm it's you before removing a device";
}

std::string prompt_reason(const std::optional<std::string>& given, LockPurpose purpose) {
    const std::string_view text = given ? trimmed(*given) : std::string_view();
    if (text.empty()) return std::string(default_reason(purpose));
    std::size_t characters = 0;
    std::size_t end = 0;
    // The count rises at the first byte of each character and the loop stops at the first byte of
    // the one too many, so no character is split. With 201 two-byte characters it stops at end
    // 400, after 200 of them.
    for (; end < text.size(); ++end) {
        if (continuation(text[end])) continue;
        if (characters == kReasonCharacters) break;
        ++characters;
    }
    return std::string(text.substr(0, end));
}

quorvane_support::Result<void, error::BridgeError> LockGate::confirm(LockPurpose purpose,
                                                                     const std::atomic<bool>& cancel) {
    if (cancel.load()) return quorvane_support::fail(error::BridgeError::lock("cancelled"));
    const LockOutcome outcome = check_->confirm(purpose, prompt_reason(reason_, purpose), cancel);
    if (outcome == LockOutcome::Confirmed) return {};
    return quorvane_support::fail(refusal(outcome));
}

LockOutcome SystemLock::confirm(LockPurpose, const std::string& reason, const std::atomic<bool>& cancel) {
    // The exchange tests and raises the flag in one step, so of two threads arriving together only
    // one goes on. The guard is built after that test: a refused caller must not lower the flag of
    // the prompt that is showing.
    if (prompt_flag.exchange(true)) return LockOutcome::Cancelled;
    PromptShown lower;
    return outcome_of(services_->confirm_owner(reason, cancel));
}

bool SystemLock::prompt_showing() { return prompt_flag.load(); }

}  // namespace quorvane::sync_client
