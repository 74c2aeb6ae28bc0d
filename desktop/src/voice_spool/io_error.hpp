// The spool's I/O failure: the system's error, and a text of its own where
// the failure is the spool's ("an earlier write to this recording failed").
#pragma once

#include <string>
#include <system_error>

namespace quorvane::voice_spool {

struct IoError {
    std::error_code code;
    std::string message;  // empty: the code's own message is the text

    std::string text() const { return message.empty() ? code.message() : message; }
};

inline IoError io_error(std::error_code code) { return {code, {}}; }
inline IoError io_error(std::errc code) { return {std::make_error_code(code), {}}; }

}  // namespace quorvane::voice_spool
