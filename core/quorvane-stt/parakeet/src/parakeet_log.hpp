// The engine's log channel: one process-wide callback, shared with ggml, and
// every message led by the name of the function that reports it.
#pragma once

#include "ggml.h"

#ifdef __GNUC__
#define PARAKEET_ATTRIBUTE_FORMAT(...) __attribute__((format(printf, __VA_ARGS__)))
#else
#define PARAKEET_ATTRIBUTE_FORMAT(...)
#endif

void parakeet_log_internal(ggml_log_level level, const char* format, ...)
    PARAKEET_ATTRIBUTE_FORMAT(2, 3);
void parakeet_log_callback_default(ggml_log_level level, const char* text, void* user_data);

#define PARAKEET_LOG_ERROR(...) parakeet_log_internal(GGML_LOG_LEVEL_ERROR, __VA_ARGS__)
#define PARAKEET_LOG_WARN(...) parakeet_log_internal(GGML_LOG_LEVEL_WARN, __VA_ARGS__)
#define PARAKEET_LOG_INFO(...) parakeet_log_internal(GGML_LOG_LEVEL_INFO, __VA_ARGS__)
#define PARAKEET_LOG_DEBUG(...) parakeet_log_internal(GGML_LOG_LEVEL_DEBUG, __VA_ARGS__)

ggml_log_callback parakeet_log_current_callback();
void* parakeet_log_current_user_data();
