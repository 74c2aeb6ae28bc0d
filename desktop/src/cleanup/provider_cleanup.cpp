/*
 * Marks the provider key as owed for removal, then deletes the setup file. If the mark cannot be
 * written, the setup stays untouched, so the setup is not removed without a mark on disk.
 */
#include "cleanup/provider_cleanup.hpp"

#include "app_context/stand_in_trail.hpp"
#include "durable/durable.hpp"

namespace quorvane::cleanup {

using error::BridgeError;
using quorvane_support::fail;

quorvane_support::Result<void, BridgeError> ProviderCleanup::wipe(bool clear_key_now) {
    app_context::stand_in_trail().note(clear_key_now ? "cleanup::ProviderCleanup::wipe(now)"
                                                     : "cleanup::ProviderCleanup::wipe(owed)");
    if (auto marked = durable::replace_whole(key_owed, ""); !marked)
        return fail(BridgeError::path("the AI provider key wasn't marked for removal: " +
                                      marked.error().message()));
    std::error_code ec;
    // A file that is already gone sets no error, so wiping twice succeeds.
    std::filesystem::remove(settings, ec);
    if (ec) return fail(BridgeError::path("the AI provider setup wasn't removed: " + ec.message()));
    key_read = false;
    return {};
}

}  // namespace quorvane::cleanup
