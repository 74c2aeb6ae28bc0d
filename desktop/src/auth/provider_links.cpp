/*
 * Decides which links may go to the browser and passes them to the platform, turning each failure
 * into an auth error the user can read.
 */
#include "auth/provider_links.hpp"

#include "shell/windows/open_external.hpp"
#include "shell/platform.hpp"

namespace quorvane::auth {

using error::BridgeError;
using quorvane_support::fail;

bool browser_link_allowed(std::string_view url) {
    if (url.starts_with("https://")) return true;
    constexpr std::string_view kLoopback = "http://127.0.0.1";
    if (!url.starts_with(kLoopback)) return false;
    const std::string_view rest = url.substr(kLoopback.size());
    // A port or a path must follow the address: ":8080/cb" passes, while the bare address leaves
    // an empty rest and is refused.
    return rest.starts_with(':') || rest.starts_with('/');
}

AuthResult<void> open_url(shell::Platform* platform, std::string_view url) {
    // Checked before the platform, so a refused link gets the same answer with or without a
    // desktop.
    if (!browser_link_allowed(url) || !shell::launchable(url))
        return fail(BridgeError::auth("refusing to open a non-web link"));
    if (!platform)
        return fail(
            BridgeError::auth("could not open your browser (no desktop to open it on) — open this "
                              "link yourself to sign in"));
    if (auto opened = platform->open_uri(url); !opened)
        return fail(BridgeError::auth("could not open your browser (" + opened.error() +
                                      ") — open this link yourself to sign in"));
    return {};
}

}  // namespace quorvane::auth
