/*
 * Supplies the sign-in client identifiers from macros compiled into the program, each an empty
 * string when the build defines none. The accessors pass both the environment value and the macro
 * to provider_id with the preference switched off, so the compiled-in text is what they return.
 */
#include "auth/build_values.hpp"

#include <cstdlib>

#ifndef QUORVANE_GOOGLE_CLIENT_ID
#define QUORVANE_GOOGLE_CLIENT_ID ""
#endif
#ifndef QUORVANE_GOOGLE_CLIENT_SECRET
#define QUORVANE_GOOGLE_CLIENT_SECRET ""
#endif
#ifndef QUORVANE_APPLE_SERVICES_ID
#define QUORVANE_APPLE_SERVICES_ID ""
#endif

namespace quorvane::auth {

namespace {

std::optional<std::string_view> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    // The view points into the process environment and owns nothing; provider_id copies the text
    // it picks into a string.
    return std::string_view(value);
}

}  // namespace

std::string provider_id(std::optional<std::string_view> from_environment, std::string_view built_in,
                        bool prefer_environment) {
    // An empty variable counts as unset: with the preference on, "abc" beats the built-in "web",
    // but "" yields "web".
    if (prefer_environment && from_environment && !from_environment->empty()) return std::string(*from_environment);
    return std::string(built_in);
}

namespace google {
std::string client_id() {
    return provider_id(environment("QUORVANE_GOOGLE_CLIENT_ID"), QUORVANE_GOOGLE_CLIENT_ID, false);
}
std::string client_secret() {
    return provider_id(environment("QUORVANE_GOOGLE_CLIENT_SECRET"), QUORVANE_GOOGLE_CLIENT_SECRET, false);
}
}  // namespace google

namespace apple {
std::string services_id() {
    return provider_id(environment("QUORVANE_APPLE_SERVICES_ID"), QUORVANE_APPLE_SERVICES_ID, false);
}
}  // namespace apple

ProviderIds built_provider_ids() { return {google::client_id(), google::client_secret(), apple::services_id()}; }

}  // namespace quorvane::auth
