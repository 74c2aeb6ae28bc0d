// Wraps PCRE2 for UTF-8 text: compile builds a pattern, and find, test and replace_all run it
// under shared match limits. The code unit width must be defined before pcre2.h is included, as it
// makes the plain function names stand for the 8-bit library. A Regex without compiled code
// matches nothing and replaces nothing. Offsets are in bytes throughout, and a Match refers to the
// subject without owning it, so the subject must outlive it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "quorvane_ask/regex.hpp"

#include <pcre2.h>

namespace quorvane_ask {

// Owns the compiled pattern and frees it with the last shared pointer. It should not be copied by
// value, as both copies would free the same code.
struct Regex::Code {
    pcre2_code* code = nullptr;
    ~Code() { pcre2_code_free(code); }
};

namespace {

// Shared by every search: a context is only read while matching.
pcre2_match_context* limited_context() {
    static pcre2_match_context* context = [] {
        pcre2_match_context* c = pcre2_match_context_create(nullptr);
        // The limits bound backtracking, so a costly pattern ends with an error instead of running
        // on. find reports that as no match, test as LimitHit.
        pcre2_set_match_limit(c, Regex::match_limit);
        pcre2_set_depth_limit(c, Regex::match_limit);
        return c;
    }();
    return context;
}

}  // namespace

quorvane_support::Result<Regex, std::string> Regex::compile(std::string_view pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // UCP makes \b and \w follow Unicode properties instead of ASCII. With UTF set, PCRE2 also
    // checks the subject when matching, and malformed UTF-8 ends as no match.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (!code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        return quorvane_support::fail(std::string(reinterpret_cast<const char*>(message)) + " at offset " +
                                      std::to_string(offset));
    }
    // Without JIT support the interpreter runs the same pattern.
    (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    auto held = std::make_shared<Code>();
    held->code = code;
    Regex out;
    out.code_ = std::move(held);
    out.pattern_ = std::string(pattern);
    return out;
}

std::string_view Regex::Match::group(std::size_t i) const {
    // A group that took no part reads the same as one that matched empty text; look at spans[i] to
    // tell them apart.
    if (i >= spans.size() || !spans[i]) return {};
    return subject.substr(spans[i]->first, spans[i]->second - spans[i]->first);
}

std::optional<Regex::Match> Regex::find(std::string_view subject, std::size_t from) const {
    if (!code_ || from > subject.size()) return std::nullopt;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_->code, nullptr), &pcre2_match_data_free);
    if (!data) return std::nullopt;
    // The whole subject is passed along with the offset, so \b and lookbehind at `from` still see
    // the text before it.
    const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                               from, 0, data.get(), limited_context());
    if (rc < 0) return std::nullopt;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    // This is the number of groups in the pattern plus one for the whole match, so spans has a
    // place for each group even if it is unset.
    std::uint32_t pairs = pcre2_get_ovector_count(data.get());
    Match m;
    m.subject = subject;
    for (std::uint32_t i = 0; i < pairs; ++i) {
        if (ovector[2 * i] == PCRE2_UNSET) {
            m.spans.emplace_back(std::nullopt);
        } else {
            m.spans.emplace_back(std::make_pair(ovector[2 * i], ovector[2 * i + 1]));
        }
    }
    return m;
}

std::optional<std::size_t> Regex::group_number(std::string_view name) const {
    if (!code_) return std::nullopt;
    // PCRE2 wants a zero-terminated name, which a string_view doesn't promise.
    const std::string held(name);
    const int n = pcre2_substring_number_from_name(code_->code, reinterpret_cast<PCRE2_SPTR>(held.c_str()));
    if (n < 0) return std::nullopt;
    return static_cast<std::size_t>(n);
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
    if (!code_) return std::string(subject);
    const auto* in = reinterpret_cast<PCRE2_SPTR>(subject.data());
    const auto* with = reinterpret_cast<PCRE2_SPTR>(replacement.data());
    const std::uint32_t options = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
    std::string out(subject.size() + replacement.size() + 16, '\0');
    // The first attempt reports the length it needs when the buffer is short.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Set anew for each attempt, because the call overwrites it: with the length written on
        // success, or with the size needed, including the closing zero, when the buffer is short.
        PCRE2_SIZE length = out.size();
        const int rc = pcre2_substitute(code_->code, in, subject.size(), 0, options, nullptr,
                                        limited_context(), with, replacement.size(),
                                        reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
        if (rc >= 0) {
            out.resize(length);
            return out;
        }
        if (rc != PCRE2_ERROR_NOMEMORY) break;
        out.assign(length, '\0');
    }
    // Errors, the match limit among them, give the subject back unchanged.
    return std::string(subject);
}

std::string Regex::escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Letters and digits stay bare because a backslash can give them a meaning, as in \d.
        // Bytes from 0x80 up stay bare so that no backslash splits a UTF-8 character. "a.b"
        // becomes "a\.b".
        const bool plain = u >= 0x80 || c == ' ' || (c >= '0' && c <= '9') ||
                           ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
        if (!plain) out += '\\';
        out += c;
    }
    return out;
}

Regex::Outcome Regex::test(std::string_view subject) const {
    if (!code_) return Outcome::NoMatch;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_->code, nullptr), &pcre2_match_data_free);
    if (!data) return Outcome::NoMatch;
    const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                               data.get(), limited_context());
    if (rc >= 0) return Outcome::Match;
    // Kept apart from NoMatch, since the search was cut off before it could give an answer.
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        return Outcome::LimitHit;
    }
    return Outcome::NoMatch;
}

}  // namespace quorvane_ask
