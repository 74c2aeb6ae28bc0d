/*
 * Turns a page's posted text into a command name and argument text, answering nullopt at the first
 * check that fails.
 */
#include "shell/page_message.hpp"

#include <nlohmann/json.hpp>

#include "quorvane_support/strict_json.hpp"

namespace quorvane::shell {

std::optional<PageMessage> read_page_message(std::string_view json) {
    auto parsed = quorvane_support::json::parse_strict(json);
    if (!parsed) return std::nullopt;
    const nlohmann::json& message = *parsed;
    if (!message.is_object()) return std::nullopt;
    auto name = message.find("name");
    if (name == message.end() || !name->is_string()) return std::nullopt;
    PageMessage out;
    out.command = name->get<std::string>();
    auto args = message.find("args");
    // Absent arguments become "{}", but an explicit null stays "null": the value's type is not
    // checked here.
    out.args_json = args == message.end()
                        ? std::string("{}")
                        : args->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return out;
}

}  // namespace quorvane::shell
