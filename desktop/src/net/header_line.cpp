/*
 * Compares one raw header line with a lower-case name and returns a view into that same line, so
 * the result lives no longer than the caller's text.
 */
#include "net/header_line.hpp"

#include <cctype>

namespace quorvane::net {

std::optional<std::string_view> header_value(std::string_view line, std::string_view lower_name) {
    // Checking the length first keeps the colon lookup inside the line.
    if (line.size() <= lower_name.size() || line[lower_name.size()] != ':') return std::nullopt;
    for (std::size_t i = 0; i < lower_name.size(); ++i)
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))) != lower_name[i])
            return std::nullopt;
    line.remove_prefix(lower_name.size() + 1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

}  // namespace quorvane::net
