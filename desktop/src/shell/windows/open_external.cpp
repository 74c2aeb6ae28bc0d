/*
 * Vets an outside link by its prefix, then character by character, before the platform is asked to
 * open it.
 */
#include "shell/windows/open_external.hpp"

#include <unicode/uchar.h>

#include "quorvane_support/utf8.hpp"

namespace quorvane::shell {

bool launchable(std::string_view link) {
    if (link.empty()) return false;
    for (std::size_t at = 0; at < link.size();) {
        auto d = quorvane_support::utf8::decode(link, at);
        if (!d.valid) return false;
        const char32_t c = d.scalar;
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == U'"') return false;
        if (u_isUWhiteSpace(static_cast<UChar32>(c))) return false;
        // Steps by the decoded length, so a two-byte character such as U+00E9 is judged once, as a
        // whole.
        at += d.length;
    }
    return true;
}

quorvane_support::Result<void, std::string> open_external(Platform& platform, std::string_view url) {
    const bool scheme = url.starts_with("https://") || url.starts_with("mailto:");
    if (!scheme || !launchable(url)) return quorvane_support::fail(std::string(kRefuseLink));
    auto started = platform.open_uri(url);
    if (!started) return quorvane_support::fail("could not open that link: " + started.error());
    return {};
}

}  // namespace quorvane::shell
