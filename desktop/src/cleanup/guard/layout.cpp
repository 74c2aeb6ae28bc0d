#include "cleanup/guard/layout.hpp"

#include <unicode/uchar.h>

#include "quorvane_support/utf8.hpp"

namespace quorvane::cleanup::guard {

namespace utf8 = quorvane_support::utf8;

namespace {

std::string_view trim(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const auto d = utf8::decode(text, start);
        if (!u_isUWhiteSpace(static_cast<UChar32>(d.scalar))) break;
        start += d.length;
    }
    std::size_t end = text.size();
    while (end > start) {
        const std::size_t prev = utf8::floor_boundary(text, end - 1);
        const auto d = utf8::decode(text, prev);
        // A malformed tail is not whitespace: stop at it.
        if (prev + d.length != end || !u_isUWhiteSpace(static_cast<UChar32>(d.scalar))) break;
        end = prev;
    }
    return text.substr(start, end - start);
}

}  // namespace

std::vector<Line> layout(std::string_view text) {
    const std::string_view whole = trim(text);
    std::vector<Line> out;
    std::size_t at = 0;
    while (true) {
        const std::size_t nl = whole.find('\n', at);
        const std::string_view line =
            trim(whole.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
        out.push_back(Line{line.empty(), line == "-" || line.starts_with("- ")});
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    return out;
}

}  // namespace quorvane::cleanup::guard
