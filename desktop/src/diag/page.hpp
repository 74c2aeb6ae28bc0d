// Records the page writes into the diagnostic log. The page is outside the
// program: its areas, names and field keys enter a record only as page
// words, its texts only as page tokens, so no free text, long value or
// foreign name ever reaches the log from there.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "diag/log.hpp"
#include "diag/value.hpp"

namespace quorvane::diag {

// 1 to 48 bytes of ASCII letters, digits, "-", ".", ":" and "_" unchanged;
// anything else, the empty text included, "?".
std::string page_token(std::string_view text);

// 1 to 32 bytes: a lower-case ASCII letter, then lower-case letters, digits
// or "_". None when the text is not one.
std::optional<PageWord> page_word(std::string_view text);

// ERROR webview.error window=… name=… at=… message=… (the message redacted
// and cut to 160 characters).
void page_error(Log& log, std::string_view window, std::string_view name, std::string_view at,
                std::string_view message);

// A record of the page's own: area "ui" or "webview", a page-word name, and
// at most 12 fields of `fields` (an object; anything else counts as none),
// taken in byte order of their keys. An unacceptable area or name writes
// nothing.
void page_event(Log& log, std::string_view level, std::string_view area, std::string_view name,
                const nlohmann::json* fields);

// The same through the process log, guarded by the writing flag; nothing
// when no log is installed.
void page_error(std::string_view window, std::string_view name, std::string_view at,
                std::string_view message);
void page_event(std::string_view level, std::string_view area, std::string_view name,
                const nlohmann::json* fields);

}  // namespace quorvane::diag
