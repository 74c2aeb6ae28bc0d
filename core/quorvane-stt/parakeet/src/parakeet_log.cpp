/*
 * Formats messages and hands them to one process-wide callback, which writes to stderr until
 * another is set. Setting a callback passes it on to ggml too, so both report to the same place.
 * The callback and its user data are plain globals used without a lock, so they are to be set
 * before other threads log.
 */
#include "parakeet_log.hpp"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "parakeet.h"

namespace {

struct parakeet_logger {
    ggml_log_callback callback = parakeet_log_callback_default;
    void* user_data = nullptr;
};

parakeet_logger g_logger;

}  // namespace

void parakeet_log_callback_default(ggml_log_level level, const char* text, void* user_data) {
    (void)user_data;
    if (level == GGML_LOG_LEVEL_DEBUG) return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}

void parakeet_log_internal(ggml_log_level level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char buffer[1024];
    // The first vsnprintf uses up `args`; the second pass over a long message needs its own copy.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    // The length leaves out the terminator: 1023 characters fit the buffer, 1024 need the second
    // pass. A negative length, a formatting error, drops the message.
    if (length >= 0 && static_cast<size_t>(length) < sizeof buffer) {
        g_logger.callback(level, buffer, g_logger.user_data);
    } else if (length >= 0) {
        // Logging never throws: without room for the whole text the
        // truncated one goes out.
        std::vector<char> text;
        try {
            text.resize(static_cast<size_t>(length) + 1);
        } catch (...) {
            text.clear();
        }
        if (text.empty()) {
            g_logger.callback(level, buffer, g_logger.user_data);
        } else {
            std::vsnprintf(text.data(), text.size(), format, copy);
            g_logger.callback(level, text.data(), g_logger.user_data);
        }
    }
    va_end(copy);
    va_end(args);
}

void parakeet_log_set(ggml_log_callback callback, void* user_data) {
    // Null brings the default back, so the callback can be invoked without a check.
    g_logger.callback = callback != nullptr ? callback : parakeet_log_callback_default;
    g_logger.user_data = user_data;
    ggml_log_set(g_logger.callback, g_logger.user_data);
}

ggml_log_callback parakeet_log_current_callback() {
    return g_logger.callback;
}

void* parakeet_log_current_user_data() {
    return g_logger.user_data;
}
