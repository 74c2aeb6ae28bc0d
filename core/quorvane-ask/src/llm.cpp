/*
 * Small helpers around model calls: names for the modes, readable text for errors, a stop latch
 * for streamed text and the minting of request ids. An id is a 128-bit FNV hash over the name
 * space, the bounded question and history, and the clock, written as 32 hex digits.
 */
#include "quorvane_ask/llm.hpp"

#include <cstdio>

#include "quorvane_ask/bounds.hpp"

namespace quorvane_ask {

std::string_view mode_word(LlmMode mode) {
    // The enumerator's value is the index, so the words must stand in the order of LlmMode and a
    // new mode needs its word at the same place.
    constexpr std::array<std::string_view, 8> words = {
        "qa",     "qa_list",         "summary",        "intent",
        "fanout", "readall_extract", "readall_answer", "readall_confirm"};
    return words[static_cast<std::size_t>(mode)];
}

bool produces_answer(LlmMode mode) {
    return mode == LlmMode::Qa || mode == LlmMode::QaList || mode == LlmMode::Summary;
}

std::string LlmError::to_string() const {
    struct Show {
        std::string operator()(const Http& h) const {
            // Status 429 with the body "slow down" gives "HTTP 429 — slow down"; without a body it
            // gives "HTTP 429".
            std::string out = "HTTP " + std::to_string(h.status);
            if (h.body && !h.body->empty()) out += " \u2014 " + *h.body;
            return out;
        }
        std::string operator()(Offline) const { return "offline"; }
        std::string operator()(TimedOut) const { return "timed out"; }
        std::string operator()(Cancelled) const { return "cancelled"; }
        std::string operator()(BadResponse) const {
            return "couldn't read the provider's response";
        }
        std::string operator()(NoSession) const { return "no session"; }
        std::string operator()(const Transport& t) const {
            return "unexpected transport failure: " + t.message;
        }
    };
    return std::visit(Show{}, kind);
}

// True means stop. Once the callback has asked for that, the answer sticks and the callback is not
// called again.
bool DeltaSink::emit(std::string_view text) {
    if (stopped_) return true;
    if (callback_ && callback_(text)) stopped_ = true;
    return stopped_;
}

namespace {

__extension__ using u128 = unsigned __int128;

// The published 128-bit FNV parameters.
constexpr u128 kOffsetBasis =
    (static_cast<u128>(0x6c62272e07bb0142ULL) << 64) | 0x62b821756295c58dULL;
constexpr u128 kPrime = (static_cast<u128>(0x0000000001000000ULL) << 64) | 0x000000000000013BULL;

struct Fnv {
    u128 state = kOffsetBasis;
    void feed(std::string_view bytes) {
        for (unsigned char b : bytes) {
            // XOR before the multiplication is the FNV-1a order. The product wraps at 128 bits, as
            // the hash requires, and the unsigned byte keeps values from 0x80 up from being
            // sign-extended.
            state ^= b;
            state *= kPrime;
        }
    }
    // The length is given because a view made from "\0" alone would be empty. The zero byte parts
    // the fields, so "ab" with "c" and "a" with "bc" feed different bytes.
    void zero() { feed(std::string_view("\0", 1)); }
};

}  // namespace

LlmRequestMeta LlmRequestMeta::minted(std::string_view name_space, std::string_view question,
                                      const std::vector<ChatMessage>& history,
                                      std::chrono::system_clock::time_point now) {
    Fnv fnv;
    fnv.feed(name_space);
    fnv.zero();
    fnv.feed(bounded_question(question));
    fnv.zero();
    const std::vector<ChatMessage> bounded = bounded_history(history);
    for (const ChatMessage& message : bounded) {
        fnv.feed(role_name(message.role));
        fnv.feed(":");
        fnv.feed(message.content);
        fnv.zero();
    }
    // system_clock counts nanoseconds in a signed 64-bit number here, so the
    // microsecond fallback for counts beyond it can never be needed.
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const auto clock = static_cast<std::uint64_t>(static_cast<std::int64_t>(nanos));
    char be[8];
    // The highest byte goes first, with shifts from 56 down to 0, so the id does not depend on the
    // machine's byte order.
    for (int i = 0; i < 8; ++i) be[i] = static_cast<char>((clock >> (56 - 8 * i)) & 0xFF);
    fnv.feed(std::string_view(be, 8));
    // Two halves of 16 zero-padded digits, high half first, and the terminator.
    char hex[33];
    std::snprintf(hex, sizeof hex, "%016llx%016llx",
                  static_cast<unsigned long long>(fnv.state >> 64),
                  static_cast<unsigned long long>(fnv.state & 0xFFFFFFFFFFFFFFFFULL));
    return {std::string(hex, 32)};
}

}  // namespace quorvane_ask
