/*
 * Feeds packets to a libogg stream and appends the finished pages to the caller's string. The
 * constructor cannot report a failure, so it leaves it in the stream's state and `packet` returns
 * it as an error. Packets wait inside libogg until a call closes the page or ends the stream, and
 * only then does the output grow.
 */
#include "stt_cloud/ogg_pages.hpp"

#include "stt_cloud/codec_library.hpp"

namespace quorvane::stt_cloud {

using quorvane_support::fail;

struct OggPages::Stream {
    const OggLibrary* ogg = nullptr;
    std::string why;  // when the library could not be opened
    ogg_stream_state state{};
    bool ready = false;
};

// `out` is kept by reference and must outlive this object.
OggPages::OggPages(int serial, std::string& out) : stream_(std::make_unique<Stream>()), out_(out) {
    stream_->ogg = ogg_library(&stream_->why);
    stream_->ready = stream_->ogg && stream_->ogg->stream_init(&stream_->state, serial) == 0;
}

OggPages::~OggPages() {
    if (stream_->ready) stream_->ogg->stream_clear(&stream_->state);
}

quorvane_support::Result<void, std::string> OggPages::packet(std::span<const unsigned char> bytes,
                                                             std::int64_t granule, bool close_page,
                                                             bool last) {
    if (!stream_->ogg) return fail("the Ogg stream could not be set up: " + stream_->why);
    if (!stream_->ready) return fail(std::string("the Ogg stream could not be set up"));
    const OggLibrary& ogg = *stream_->ogg;
    ogg_packet p{};
    // libogg copies the bytes in; it never writes through this pointer.
    p.packet = const_cast<unsigned char*>(bytes.data());
    p.bytes = static_cast<long>(bytes.size());
    // Read before the counter goes up below, so only packet 0 begins the stream.
    p.b_o_s = packets_ == 0 ? 1 : 0;
    p.e_o_s = last ? 1 : 0;
    p.granulepos = granule;
    p.packetno = packets_++;
    if (ogg.stream_packetin(&stream_->state, &p) != 0)
        return fail(std::string("the Ogg writer refused a packet"));
    if (!close_page && !last) return {};
    // A flush writes everything waiting, in as many pages as the lacing
    // limit of 255 segments a page needs.
    ogg_page page{};
    // A packet takes one segment for each full 255 bytes plus one, so 50 packets of 80 bytes need
    // 50 segments and fit one page. The page points into libogg's own buffers, so its bytes are
    // copied out before the next call.
    while (ogg.stream_flush(&stream_->state, &page) != 0) {
        out_.append(reinterpret_cast<const char*>(page.header),
                    static_cast<std::size_t>(page.header_len));
        out_.append(reinterpret_cast<const char*>(page.body),
                    static_cast<std::size_t>(page.body_len));
    }
    // A flush returns 0 both when nothing is left and when the stream has broken; this check tells
    // the two apart.
    if (ogg.stream_check(&stream_->state) != 0) return fail(std::string("the Ogg writer failed"));
    return {};
}

}  // namespace quorvane::stt_cloud
