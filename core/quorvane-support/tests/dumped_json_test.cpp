#include "quorvane_support/dumped_json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

// A text of plain bytes with one byte or sequence at each place in turn
// (runs of plain bytes are taken eight at a time): written as the library's
// dump writes it, or refused when the text is not UTF-8.
TEST(DumpedJson, a_text_is_written_as_the_dump_writes_it_wherever_its_escapes_stand) {
    const struct {
        const char* name;
        std::string piece;
    } pieces[] = {
        {"quote", "\""},       {"backslash", "\\"},     {"newline", "\n"},  {"tab", "\t"},
        {"U+0001", "\x01"},    {"U+001F", "\x1F"},      {"NUL", std::string(1, '\0')},
        {"DEL", "\x7F"},       {"slash", "/"},          {"space", " "},     {"e acute", "\xC3\xA9"},
        {"emoji", "\xF0\x9F\x98\x80"},
    };
    for (const auto& piece : pieces) {
        for (std::size_t at = 0; at <= 20; ++at) {
            SCOPED_TRACE(std::string(piece.name) + " at " + std::to_string(at));
            std::string text(20, 'a');
            text.insert(at, piece.piece);
            std::string out;
            ASSERT_TRUE(quorvane_support::json::append_dumped_string(out, text));
            EXPECT_EQ(out, nlohmann::json(text).dump());
        }
    }
    for (const std::string bad : {"\xFF", "\xC3", "\xED\xA0\x80"}) {
        for (std::size_t at = 0; at <= 20; ++at) {
            std::string text(20, 'a');
            text.insert(at, bad);
            std::string out;
            EXPECT_FALSE(quorvane_support::json::append_dumped_string(out, text)) << at;
        }
    }
}

}  // namespace
