/*
 * Loads the two PulseAudio libraries at run time and fills a table of function pointers that
 * callers reach the functions through. If either library cannot be opened or one function is not
 * found, there is no table at all, only a reason. The process-wide table is built on the first
 * call, and its outcome, good or bad, is kept for later calls.
 */
#include "voice/pulse_library.hpp"

#include "quorvane_support/shared_library.hpp"

namespace quorvane::voice {

std::optional<PulseLibrary> open_pulse_library(const char* simple, const char* pulse, std::string& why) {
    using quorvane_support::SharedLibrary;
    auto s = SharedLibrary::open(simple);
    if (!s) {
        why = std::move(s).error();
        return std::nullopt;
    }
    auto p = SharedLibrary::open(pulse);
    if (!p) {
        why = std::move(p).error();
        return std::nullopt;
    }
    PulseLibrary l;
    // The chain stops at the first function that cannot be bound, so no later lookup can replace
    // the reason in `why`. The `simple_` functions come from `s` and the rest from `p`.
    const bool all = s->bind(l.simple_new, "pa_simple_new", why) && s->bind(l.simple_free, "pa_simple_free", why) &&
                     s->bind(l.simple_flush, "pa_simple_flush", why) &&
                     s->bind(l.simple_read, "pa_simple_read", why) && p->bind(l.strerror, "pa_strerror", why) &&
                     p->bind(l.mainloop_new, "pa_mainloop_new", why) &&
                     p->bind(l.mainloop_free, "pa_mainloop_free", why) &&
                     p->bind(l.mainloop_get_api, "pa_mainloop_get_api", why) &&
                     p->bind(l.mainloop_iterate, "pa_mainloop_iterate", why) &&
                     p->bind(l.context_new, "pa_context_new", why) &&
                     p->bind(l.context_connect, "pa_context_connect", why) &&
                     p->bind(l.context_disconnect, "pa_context_disconnect", why) &&
                     p->bind(l.context_unref, "pa_context_unref", why) &&
                     p->bind(l.context_get_state, "pa_context_get_state", why) &&
                     p->bind(l.context_get_server_info, "pa_context_get_server_info", why) &&
                     p->bind(l.context_get_source_info_by_name, "pa_context_get_source_info_by_name", why) &&
                     p->bind(l.operation_get_state, "pa_operation_get_state", why) &&
                     p->bind(l.operation_unref, "pa_operation_unref", why);
    if (!all) return std::nullopt;
    return l;
}

const PulseLibrary* pulse_library(std::string* why) {
    // A function-local static is initialised once even when several threads arrive together, so
    // the libraries are not opened twice.
    static const quorvane_support::OpenedTable<PulseLibrary> opened = [] {
        quorvane_support::OpenedTable<PulseLibrary> o;
        o.table = open_pulse_library("libpulse-simple.so.0", "libpulse.so.0", o.why);
        return o;
    }();
    return opened.get(why);
}

}  // namespace quorvane::voice
