// The check every provider base passes before it is saved, shown or called:
// a parsed, normalised http(s) URL that carries no secret in its text, does
// not point at the service itself, and speaks plain http only to this
// computer.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace quorvane::cleanup::provider {

struct Endpoint {
    std::string base;    // lower-case scheme and host, no default port, no trailing "/" or
                         // "/chat/completions"
    std::string origin;  // scheme "://" host [":" port]
    std::string host;    // a domain without trailing dots, or an address as serialised ("[::1]")
    bool loopback = false;
};

// In the order the check applies them.
enum class EndpointProblem { Missing, NotAUrl, HttpsNeeded, SecretParts, Quorvane };

std::string_view problem_word(EndpointProblem problem) noexcept;

std::variant<Endpoint, EndpointProblem> endpoint(std::string_view text);

}  // namespace quorvane::cleanup::provider
