#include "app/ask_host.hpp"

#include "parse/zone.hpp"

namespace quorvane::app {

ask::AnswerHost application_ask_host(std::string api_base) {
    ask::AnswerHost host;
    host.clients.base = std::move(api_base);
    // Read per question: the user may change the system's zone while the
    // program runs.
    host.zone_name = []() -> std::optional<std::string> {
        auto zone = parse::resolve_zone(std::nullopt);
        if (!zone) return std::nullopt;
        return (*zone)->name();
    };
    return host;
}

}  // namespace quorvane::app
