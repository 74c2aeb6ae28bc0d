// clock_locale/: the locale and clock style the page formats dates with.
// The user's locale and hour cycle as one BCP 47 tag for the page's date
// formatting ("en-GB-u-hc-h23"). On this system the locale is the time
// locale of the environment (LC_ALL, else LC_TIME, else LANG) and the hour
// cycle is the desktop's clock format (its interface settings), when the
// desktop states one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::clock_locale {

enum class HourCycle { None, H12, H23 };

// The BCP 47 language tag for a POSIX locale name: "en_GB.UTF-8" and "EN_gb"
// give "en-GB", "sr_RS@latin" gives "sr-RS-latin" (a modifier that reads as a
// variant is kept; others, like "@euro", and the codeset are dropped); none
// when the name has no language ("C", "POSIX") or does not parse.
std::optional<std::string> language_tag(std::string_view posix_locale);

// The language tag with the hour cycle as its Unicode extension.
std::optional<std::string> tag_for(std::string_view posix_locale, HourCycle cycle);

// Computed once per process (the start-up warms it on a thread of its own).
const std::optional<std::string>& current();

// Starts computing `current` on a thread of its own. The process's exit
// waits (a bounded time) for a computation still reading the desktop's
// settings.
void warm_up();

}  // namespace quorvane::clock_locale
