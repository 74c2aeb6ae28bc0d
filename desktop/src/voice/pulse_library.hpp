// The PulseAudio functions the microphone source calls, found in the
// system's libraries the first time a microphone is looked for rather than
// when the program starts: the window's first page plays and records
// nothing, and PulseAudio brings a dozen libraries of its own (sound files,
// codecs, D-Bus).
#pragma once

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <optional>
#include <string>

namespace quorvane::voice {

struct PulseLibrary {
    // The simple API, for the stream.
    decltype(&::pa_simple_new) simple_new = nullptr;
    decltype(&::pa_simple_free) simple_free = nullptr;
    decltype(&::pa_simple_flush) simple_flush = nullptr;
    decltype(&::pa_simple_read) simple_read = nullptr;
    // The asynchronous API, for asking the server about its default source.
    decltype(&::pa_strerror) strerror = nullptr;
    decltype(&::pa_mainloop_new) mainloop_new = nullptr;
    decltype(&::pa_mainloop_free) mainloop_free = nullptr;
    decltype(&::pa_mainloop_get_api) mainloop_get_api = nullptr;
    decltype(&::pa_mainloop_iterate) mainloop_iterate = nullptr;
    decltype(&::pa_context_new) context_new = nullptr;
    decltype(&::pa_context_connect) context_connect = nullptr;
    decltype(&::pa_context_disconnect) context_disconnect = nullptr;
    decltype(&::pa_context_unref) context_unref = nullptr;
    decltype(&::pa_context_get_state) context_get_state = nullptr;
    decltype(&::pa_context_get_server_info) context_get_server_info = nullptr;
    decltype(&::pa_context_get_source_info_by_name) context_get_source_info_by_name = nullptr;
    decltype(&::pa_operation_get_state) operation_get_state = nullptr;
    decltype(&::pa_operation_unref) operation_unref = nullptr;
};

// The libraries by those names with every function above, or why not.
std::optional<PulseLibrary> open_pulse_library(const char* simple, const char* pulse, std::string& why);

// The system's libraries, opened once per process; null when they cannot
// be, with the reason in `why` when given.
const PulseLibrary* pulse_library(std::string* why = nullptr);

}  // namespace quorvane::voice
