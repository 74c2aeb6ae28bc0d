#include "stt_cloud/codec_library.hpp"

#include "quorvane_support/shared_library.hpp"

namespace quorvane::stt_cloud {

namespace {

using quorvane_support::SharedLibrary;

template <class L>
struct Opened {
    std::optional<L> library;
    std::string why;
};

template <class L>
const L* kept(const Opened<L>& opened, std::string* why) {
    if (!opened.library && why) *why = opened.why;
    return opened.library ? &*opened.library : nullptr;
}

}  // namespace

std::optional<OpusLibrary> open_opus_library(const char* name, std::string& why) {
    auto lib = SharedLibrary::open(name);
    if (!lib) {
        why = std::move(lib).error();
        return std::nullopt;
    }
    OpusLibrary l;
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
    static const Opened<OpusLibrary> opened = [] {
        Opened<OpusLibrary> o;
        o.library = open_opus_library("libopus.so.0", o.why);
        return o;
    }();
    return kept(opened, why);
}

const OggLibrary* ogg_library(std::string* why) {
    static const Opened<OggLibrary> opened = [] {
        Opened<OggLibrary> o;
        o.library = open_ogg_library("libogg.so.0", o.why);
        return o;
    }();
    return kept(opened, why);
}

}  // namespace quorvane::stt_cloud
