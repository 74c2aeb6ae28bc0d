#define PCRE2_CODE_UNIT_WIDTH 8
#include "quorvane_stt/transcript_text.hpp"

#include <pcre2.h>

#include <vector>

#include "white_space.hpp"

namespace quorvane_stt {

namespace {

constexpr std::string_view non_speech_marker = R"(\[[A-Z][A-Z0-9_ ]*\])";
constexpr std::size_t vocabulary_terms = 30;

// Compiled once and shared: a compiled pattern is only read while matching,
// and the static's initialisation is thread-safe. The pattern is pure ASCII,
// so it is compiled without UTF mode: it then matches bytes, never splits a
// multi-byte sequence, and takes text that is not valid UTF-8 as it comes.
const pcre2_code* marker_pattern() {
    static const pcre2_code* code = [] {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(non_speech_marker.data()),
                                             non_speech_marker.size(), 0, &error, &offset, nullptr);
        if (compiled) (void)pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);
        return compiled;
    }();
    return code;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) noexcept {
    while (const std::size_t n = leading_white_space(text)) text.remove_prefix(n);
    while (const std::size_t n = trailing_white_space(text)) text.remove_suffix(n);
    return text;
}

std::string strip_non_speech_markers(std::string_view text) {
    const pcre2_code* code = marker_pattern();
    if (!code || text.empty()) return std::string(trim_white_space(text));
    // Removing matches never lengthens the text.
    std::vector<PCRE2_UCHAR> out(text.size() + 1);
    PCRE2_SIZE length = out.size();
    const int rc = pcre2_substitute(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                                    PCRE2_SUBSTITUTE_GLOBAL, nullptr, nullptr,
                                    reinterpret_cast<PCRE2_SPTR>(""), 0, out.data(), &length);
    if (rc < 0) return std::string(trim_white_space(text));
    return std::string(
        trim_white_space(std::string_view(reinterpret_cast<const char*>(out.data()), length)));
}

std::optional<std::string> vocabulary_prompt(std::string_view vocabulary) {
    std::string prompt;
    std::size_t terms = 0;
    std::size_t at = 0;
    while (at < vocabulary.size() && terms < vocabulary_terms) {
        const std::size_t end = vocabulary.find_first_of(" \n\t,", at);
        const std::string_view term = vocabulary.substr(
            at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!term.empty()) {
            if (terms++ > 0) prompt += ' ';
            prompt += term;
        }
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    if (terms == 0) return std::nullopt;
    return prompt;
}

}  // namespace quorvane_stt
