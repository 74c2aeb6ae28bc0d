// "[k] (tag, tag) text": how every note is written into a prompt, so that
// a note's own text always follows its number and tags, never precedes them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_ask::composer::prompt {

inline std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

inline std::string numbered_block(std::size_t number, const std::vector<std::string>& tags,
                                  std::string_view text) {
    return "[" + std::to_string(number) + "] (" + joined(tags, ", ") + ") " + std::string(text);
}

}  // namespace quorvane_ask::composer::prompt
