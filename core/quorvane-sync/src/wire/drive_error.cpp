/*
 * Renders a DriveError as text by visiting the variant it holds: message() prefixes the inner
 * error's message with its source, while debug() wraps the inner debug form in the alternative's
 * name. Both build on what the inner error returns.
 */
#include "quorvane_sync/wire/drive_error.hpp"

#include "quorvane_support/debug_quoted.hpp"

namespace quorvane_sync::relay {

std::string DriveError::message() const {
    struct Text {
        std::string operator()(const Local& e) const { return "local: " + e.error.message(); }
        std::string operator()(const Relay& e) const { return "relay: " + e.error.message(); }
        std::string operator()(const Crypto& e) const { return "crypto: " + e.error.message(); }
        std::string operator()(const Snapshot& e) const { return "snapshot: " + e.error.message(); }
    };
    // std::visit needs an overload for each alternative, so adding one to the variant without
    // extending both visitors does not compile.
    return std::visit(Text{}, detail);
}

std::string DriveError::debug() const {
    struct Debug {
        std::string operator()(const Local& e) const { return "Local(" + e.error.debug() + ")"; }
        std::string operator()(const Relay& e) const { return "Relay(" + e.error.debug() + ")"; }
        std::string operator()(const Crypto& e) const { return "Crypto(" + e.error.debug() + ")"; }
        // The snapshot codec's error has no other form than its text.
        std::string operator()(const Snapshot& e) const {
            return "Snapshot(" + quorvane_support::debug_quoted(e.error.message()) + ")";
        }
    };
    return std::visit(Debug{}, detail);
}

}  // namespace quorvane_sync::relay
