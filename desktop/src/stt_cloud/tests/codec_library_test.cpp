/*
 * Checks that the real codec libraries load on the running system, and that a failed load reports
 * which library or which symbol was missing.
 */
#include "stt_cloud/codec_library.hpp"

#include <gtest/gtest.h>

namespace quorvane::stt_cloud {
namespace {

TEST(CodecLibrary, the_systems_libraries_open_and_others_are_refused_with_their_reason) {
    std::string why;
    EXPECT_NE(opus_library(&why), nullptr) << why;
    EXPECT_NE(ogg_library(&why), nullptr) << why;

    EXPECT_FALSE(open_opus_library("libquorvane-no-opus.so.0", why));
    EXPECT_NE(why.find("libquorvane-no-opus.so.0"), std::string::npos) << why;
    // The C library opens but lacks the ogg functions, so this reaches the symbol lookup, past the
    // open step.
    EXPECT_FALSE(open_ogg_library("libc.so.6", why));
    EXPECT_EQ(why, "libc.so.6 has no ogg_stream_init");
}

}  // namespace
}  // namespace quorvane::stt_cloud
