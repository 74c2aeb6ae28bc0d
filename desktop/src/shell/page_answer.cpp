/*
 * Builds the JSON text that gives a page its window's label and a fixed description of the
 * platform.
 */
#include "shell/page_answer.hpp"

#include <nlohmann/json.hpp>

namespace quorvane::shell {

std::string window_metadata(std::string_view label) {
    nlohmann::ordered_json meta = {
        {"label", std::string(label)},
        {"platform", {{"os", "linux"}, {"modifier", "ctrl"}, {"systemHides", false}}},
    };
    // Invalid UTF-8 in the label becomes replacement characters here; the strict handler would
    // throw instead.
    return meta.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quorvane::shell
