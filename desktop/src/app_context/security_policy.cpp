/*
 * Builds the policy text from a table of directives, written out in table order, with the two
 * origins filled in from the caller.
 */
#include "app_context/security_policy.hpp"

#include <array>
#include <initializer_list>

namespace quorvane::app_context {

std::string content_security_policy(const ShellOrigins& origins) {
    struct Directive {
        std::string_view name;
        std::initializer_list<std::string_view> sources;
    };
    // The order here is the order of the output, which a test compares as one whole string.
    const std::array<Directive, 9> directives{{
        {"default-src", {"'self'"}},
        {"img-src", {"'self'", "data:", "asset:", origins.asset_http}},
        {"font-src", {"'self'"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"script-src", {"'self'"}},
        {"connect-src", {"'self'", "ipc:", origins.ipc_http}},
        {"object-src", {"'none'"}},
        {"base-uri", {"'self'"}},
        {"frame-ancestors", {"'none'"}},
    }};
    std::string out;
    for (const auto& d : directives) {
        // The separator goes before every directive but the first, so the text has no trailing
        // semicolon.
        if (!out.empty()) out += "; ";
        out += d.name;
        for (auto source : d.sources) {
            out += ' ';
            out += source;
        }
    }
    return out;
}

}  // namespace quorvane::app_context
