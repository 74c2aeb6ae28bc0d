/*
 * Trims the text, cuts it at each newline and reduces every line to its blank and bullet flags, so
 * that two texts can be compared by shape alone.
 */
#include "cleanup/guard/layout.hpp"

#include "quorvane_support/white_space.hpp"

namespace quorvane::cleanup::guard {

namespace white_space = quorvane_support::white_space;

std::vector<Line> layout(std::string_view text) {
    const std::string_view whole = white_space::trim(text);
    std::vector<Line> out;
    std::size_t at = 0;
    while (true) {
        const std::size_t nl = whole.find('\n', at);
        const std::string_view line = white_space::trim(
            whole.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
        // Trimming turns "- " into "-", hence the separate test; "-b" is no bullet.
        out.push_back(Line{line.empty(), line == "-" || line.starts_with("- ")});
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    return out;
}

}  // namespace quorvane::cleanup::guard
