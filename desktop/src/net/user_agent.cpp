/*
 * Puts the compiled version and the platform into one agent text; the header form is built from
 * it, so the two agree.
 */
#include "net/user_agent.hpp"

#include "app_context/context.hpp"

namespace quorvane::net {

std::string user_agent(std::string_view platform) {
    return "QuorvaneDesktop/" + std::string(app_context::compiled_version()) + " (" + std::string(platform) + ")";
}

std::string user_agent_header(std::string_view platform) { return "user-agent: " + user_agent(platform); }

}  // namespace quorvane::net
