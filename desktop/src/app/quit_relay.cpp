/*
 * Blocks on a descriptor and turns its bytes into calls.
 */
#include "app/quit_relay.hpp"

#include <unistd.h>

#include <cerrno>

namespace quorvane::app {

void relay_quit_requests(int fd, const std::function<void()>& request) {
    char byte;
    for (;;) {
        const ssize_t got = ::read(fd, &byte, 1);
        if (got > 0) {
            request();
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // Reached at end of file, when `read` gives 0, or on any other error.
        return;
    }
}

}  // namespace quorvane::app
