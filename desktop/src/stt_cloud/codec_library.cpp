/*
 * Opens libopus and libogg at run time and fills a table of function pointers from each. The two
 * open functions do the work for a given name and hand out a table only when every function in it
 * was bound. The two accessors run them once per process on the system's names and keep the
 * outcome, the reason for a failure included, for later callers.
 */
#include "stt_cloud/codec_library.hpp"

#include "quorvane_support/shared_library.hpp"

namespace quorvane::stt_cloud {

namespace {

using quorvane_support::OpenedTable;
using quorvane_support::SharedLibrary;

}  // namespace

std::optional<OpusLibrary> open_opus_library(const char* name, std::string& why) {
    auto lib = SharedLibrary::open(name);
    if (!lib) {
        why = std::move(lib).error();
        return std::nullopt;
    }
    OpusLibrary l;
    // The chain stops at the first name that cannot be bound, so a later lookup cannot replace its
    // reason, and no half-filled table is returned.
    if (!(lib->bind(l.encoder_create, "opus_encoder_create", why) &&
          lib->bind(l.encoder_destroy, "opus_encoder_destroy", why) &&
          lib->bind(l.encoder_ctl, "opus_encoder_ctl", why) &&
          lib->bind(l.encode_float, "opus_encode_float", why)))
        return std::nullopt;
    return l;
}

std::optional<OggLibrary> open_ogg_library(const char* name, std::string& why) {
    auto lib = SharedLibrary::open(name);
    if (!lib) {
        why = std::move(lib).error();
        return std::nullopt;
    }
    OggLibrary l;
    if (!(lib->bind(l.stream_init, "ogg_stream_init", why) && lib->bind(l.stream_clear, "ogg_stream_clear", why) &&
          lib->bind(l.stream_packetin, "ogg_stream_packetin", why) &&
          lib->bind(l.stream_flush, "ogg_stream_flush", why) &&
          lib->bind(l.stream_check, "ogg_stream_check", why)))
        return std::nullopt;
    return l;
}

const OpusLibrary* opus_library(std::string* why) {
    // A local static is initialised once even when several threads arrive together; a failed open
    // is kept too and not tried again.
    static const OpenedTable<OpusLibrary> opened = [] {
        OpenedTable<OpusLibrary> o;
        o.table = open_opus_library("libopus.so.0", o.why);
        return o;
    }();
    return opened.get(why);
}

const OggLibrary* ogg_library(std::string* why) {
    static const OpenedTable<OggLibrary> opened = [] {
        OpenedTable<OggLibrary> o;
        o.table = open_ogg_library("libogg.so.0", o.why);
        return o;
    }();
    return opened.get(why);
}

}  // namespace quorvane::stt_cloud
