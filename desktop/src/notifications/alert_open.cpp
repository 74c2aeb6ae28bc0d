#include "notifications/alert_open.hpp"

#include "quorvane_storage/domain.hpp"
#include "shell/labels.hpp"
#include "shell/main_window.hpp"

namespace quorvane::notifications {

void AlertOpens::park(std::string id) {
    std::lock_guard lock(mutex_);
    pending_ = std::move(id);
}

std::optional<std::string> AlertOpens::take() {
    std::lock_guard lock(mutex_);
    auto id = std::move(pending_);
    pending_.reset();
    return id;
}

std::optional<std::string> open_request(std::span<const std::string> args) {
    for (const auto& arg : args) {
        if (!std::string_view(arg).starts_with(kOpenPrefix)) continue;
        std::string_view rest = std::string_view(arg).substr(kOpenPrefix.size());
        while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
        if (quorvane_storage::domain::Uuid::parse(rest)) return std::string(rest);
    }
    return std::nullopt;
}

void clicked(shell::AppHandle& app, std::string id) {
    auto opens = app.states().get<AlertOpens>();
    shell::show_main(app.platform());
    if (!opens) return;  // the notebook did not open: the id is dropped
    opens->park(std::move(id));
    (void)app.platform().emit("alert:open", shell::Target::window(shell::kMain), "null");
}

void attach(shell::AppHandle& app) {
    if (auto id = open_request(app.args())) clicked(app, std::move(*id));
}

}  // namespace quorvane::notifications
