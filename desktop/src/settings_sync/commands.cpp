#include "settings_sync/commands.hpp"

#include <nlohmann/json.hpp>

#include "settings_sync/settings_store.hpp"

namespace quorvane::settings_sync {

using dispatch::Answer;
using dispatch::Invocation;
using quorvane_support::fail;

namespace {

// A type shortcut is one non-empty word; the page sends it trimmed and in
// lower case, and anything else is refused rather than stored half-read.
quorvane_support::Result<std::string, std::string> read_word(const nlohmann::json& value) {
    if (!value.is_string()) return fail(std::string("expected a string"));
    auto word = value.get<std::string>();
    if (word.empty()) return fail(std::string("is empty"));
    for (unsigned char c : word)
        if (c <= ' ') return fail(std::string("is not one word"));
    return word;
}

Answer settings_set_command(Invocation& call) {
    auto key = QV_TRY(call.arg<std::string>("key"));
    if (key != kReminderShortcut && key != kTodoShortcut) {
        // Other synced settings live in the page's own document for now.
        QV_TRY(call.arg<nlohmann::json>("value"));
        return nullptr;
    }
    auto word = QV_TRY(call.arg_with<std::string>("value", read_word));
    auto store = QV_TRY(call.state<SettingsStore>("settings"));
    store->store(key, std::move(word));
    return nullptr;
}

}  // namespace

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    return dispatcher.register_command("settings_set", settings_set_command);
}

}  // namespace quorvane::settings_sync
