// The reading end of the pipe that termination requests are written to.
#pragma once

#include <functional>

namespace quorvane::app {

// Reads `fd` one byte at a time until it ends or fails, calling `request`
// once for every byte read. An interrupted read is tried again and asks for
// nothing: only a byte that arrived is a request.
void relay_quit_requests(int fd, const std::function<void()>& request);

}  // namespace quorvane::app
