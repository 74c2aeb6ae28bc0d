#include <gtest/gtest.h>

#include <fstream>

#include "stt/engine.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::engine {
namespace {

// Whatever the build holds, the default opener never takes a file that is
// no model for a loaded engine, and its message names the file.
TEST(DefaultOpener, a_file_that_is_no_model_is_an_open_error_naming_it) {
    quorvane::testing::TempFolder folder;
    const auto junk = folder.path() / "junk-model.bin";
    std::ofstream(junk, std::ios::binary) << "GGUF not a ggml model";
    for (const bool parakeet : {false, true}) {
        const auto opened = open_file(junk, parakeet);
        ASSERT_FALSE(opened) << parakeet;
        EXPECT_EQ(opened.error().kind, SttError::Kind::Open);
        EXPECT_NE(opened.error().text.find("junk-model.bin"), std::string::npos)
            << opened.error().text;
    }
}

}  // namespace
}  // namespace quorvane::engine
