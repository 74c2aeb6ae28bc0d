/*
 * Keeps the person's sync choice as one marker file: has_consent looks for it on disk at each
 * call, while grant and withdraw create and remove it through the marker helpers.
 */
#include "sync/consent.hpp"

#include <sys/stat.h>

#include "sync/marker_io.hpp"

namespace quorvane::sync::consent {

namespace {
// Handed to map_error by both grant and withdraw, so either failure reads the same and ends with
// the system's own message.
error::BridgeError not_recorded(const std::error_code& cause) {
    return error::BridgeError::sync("could not record your sync choice: " + cause.message());
}
}  // namespace

bool has_consent(const std::filesystem::path& notebook) {
    struct stat info {};
    return ::stat(marker::beside(notebook, kMarker).c_str(), &info) == 0;
}

quorvane_support::Result<void, error::BridgeError> grant(const std::filesystem::path& notebook) {
    return marker::write(marker::beside(notebook, kMarker), kContent).map_error(not_recorded);
}

quorvane_support::Result<void, error::BridgeError> withdraw(const std::filesystem::path& notebook) {
    return marker::remove(marker::beside(notebook, kMarker)).map_error(not_recorded);
}

}  // namespace quorvane::sync::consent
