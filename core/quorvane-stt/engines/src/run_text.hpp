// Reading a run's text out of a shim: sized first, then copied into a buffer
// with room for the terminating NUL.
#pragma once

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_support/result.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_stt::engine_detail {

template <class Handle>
quorvane_support::Result<std::string, std::string> read_run_text(Handle* handle,
                                                                 int (*text_len)(Handle*),
                                                                 int (*text)(Handle*, char*, int)) {
    const int length = text_len(handle);
    if (length < 0) return quorvane_support::fail(std::string("could not size the transcript"));
    // A text of INT_MAX bytes leaves no room for the NUL in an int capacity.
    if (length == INT_MAX)
        return quorvane_support::fail(std::string("could not read the transcript"));
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    const int written = text(handle, buffer.data(), length + 1);
    if (written < 0) return quorvane_support::fail(std::string("could not read the transcript"));
    const std::size_t n = std::min(static_cast<std::size_t>(written), buffer.size());
    return quorvane_support::utf8::sanitize(std::string_view(buffer.data(), n));
}

}  // namespace quorvane_stt::engine_detail
