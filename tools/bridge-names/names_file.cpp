/*
 * Builds the text of a TypeScript module with two constant arrays of names, each followed by a
 * type derived from it. render_native collects the names from the dispatch tables and hands them
 * to render, which appends the commands and then the events. Names keep the order they come in,
 * and the word "sorted" in the output relies on the tables for that.
 */
#include "names_file.hpp"

#include <vector>

#include "dispatch/command_table.hpp"
#include "dispatch/event_table.hpp"

namespace quorvane::bridge_names {
namespace {

using quorvane_support::fail;

bool plain_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
                  c == '/' || c == '-';
        if (!ok) return false;
    }
    return true;
}

quorvane_support::Result<void, std::string> append_list(std::string& out, std::string_view constant,
                                                        std::string_view type,
                                                        std::span<const std::string_view> names) {
    out += "export const ";
    out += constant;
    out += " = [\n";
    for (std::string_view name : names) {
        // On failure `out` already holds the header and any earlier names, so a caller must drop
        // it, as render does by returning the error instead.
        if (!plain_name(name)) return fail("not a plain name: \"" + std::string(name) + "\"");
        out += "  '";
        out += name;
        out += "',\n";
    }
    // "as const" keeps the literal types, so indexing with [number] gives a union such as 'a' |
    // 'b' rather than plain string.
    out += "] as const;\n\nexport type ";
    out += type;
    out += " = (typeof ";
    out += constant;
    out += ")[number];\n";
    return {};
}

}  // namespace

quorvane_support::Result<std::string, std::string> render(std::span<const std::string_view> commands,
                                                          std::span<const std::string_view> events) {
    std::string out =
        "// Generated from the native command and event tables by quorvane_bridge_names: do not\n"
        "// edit. After changing a table, regenerate it with\n"
        "//   cmake --build build --target bridge_names\n"
        "\n"
        "/** Every command the native dispatcher knows, sorted. */\n";
    QV_TRY_VOID(append_list(out, "NATIVE_COMMAND_NAMES", "NativeCommandName", commands));
    out += "\n/** Every event the page listens to, sorted. */\n";
    QV_TRY_VOID(append_list(out, "EVENT_NAMES", "NativeEventName", events));
    return out;
}

quorvane_support::Result<std::string, std::string> render_native() {
    std::vector<std::string_view> commands;
    for (const auto& command : dispatch::command_table()) commands.push_back(command.name);
    return render(commands, dispatch::event_table());
}

}  // namespace quorvane::bridge_names
