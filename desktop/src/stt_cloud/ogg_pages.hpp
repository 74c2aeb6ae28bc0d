// One logical Ogg stream written into a byte buffer, with every page break
// placed by the caller: libogg lays out the pages (lacing, sequence
// numbers, CRC, packets continued across pages) and is only ever flushed,
// never asked to choose a page break of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "quorvane_support/result.hpp"

namespace quorvane::stt_cloud {

class OggPages {
public:
    // Pages are appended to `out`.
    OggPages(int serial, std::string& out);
    ~OggPages();
    OggPages(const OggPages&) = delete;
    OggPages& operator=(const OggPages&) = delete;

    // Adds one packet; the first is the beginning of the stream. With
    // `close_page` the open page ends after it, with `last` the stream does.
    quorvane_support::Result<void, std::string> packet(std::span<const unsigned char> bytes,
                                                       std::int64_t granule, bool close_page,
                                                       bool last = false);

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
    std::string& out_;
    std::int64_t packets_ = 0;
};

}  // namespace quorvane::stt_cloud
