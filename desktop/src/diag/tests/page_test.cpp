/*
 * Tests the entry points through which a web page adds to the log, where names, levels and fields
 * arrive as free text. page_token and page_word decide which text may appear; page_event and
 * page_error use such rules to drop, replace or redact what they are given. The PageRecords
 * fixture gives each test a log of its own and compares the records that reach the file.
 */
#include "diag/page.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "test_support/temp_folder.hpp"

using namespace quorvane::diag;
using quorvane::testing::read_file;
using quorvane::testing::TempFolder;

namespace {

// A log of its own, so the records it holds are this test's alone; the
// start record is line one.
class PageRecords : public ::testing::Test {
protected:
    // Declared before log, so it is built first and destroyed last: the folder exists for as long
    // as the log writes into it.
    TempFolder dir;
    std::unique_ptr<Log> log = Log::start(dir.path(), std::nullopt, {});

    // The records after the start record, without timestamp and run id.
    std::vector<std::string> written() {
        std::vector<std::string> out;
        std::istringstream in(read_file(dir.path() / "diagnostic.log"));
        std::string line;
        // Drops the start record, which no page wrote.
        std::getline(in, line);
        while (std::getline(in, line)) {
            // "<time> LEVEL area.name run=xxxxxxxx rest"
            const auto level = line.find(' ') + 1;
            // For "T INFO ui.rows run=12345678 n=1" the cut keeps "INFO ui.rows" and then " n=1".
            // Searching from run + 1 steps over the space before "run=" and finds the one after
            // the id; a record without fields has none.
            const auto run = line.find(" run=");
            const auto after = line.find(' ', run + 1);
            std::string shaped = line.substr(level, run - level);
            if (after != std::string::npos) shaped += line.substr(after);
            out.push_back(shaped);
        }
        return out;
    }
};

}  // namespace

TEST(PageText, tokens_and_words_admit_only_their_alphabets) {
    struct Case {
        std::string text;
        std::string token;
        bool word;
    };
    // A token has up to 48 bytes and may hold capitals, dots and colons; anything else becomes
    // "?". A word is narrower, at most 32 bytes and starting with a small letter, and has no
    // substitute.
    const Case cases[] = {
        {"palette_opened", "palette_opened", true},
        {"a", "a", true},
        {"TypeError", "TypeError", false},
        {"app.js:12:3", "app.js:12:3", false},
        {"9lives", "9lives", false},
        {"_x", "_x", false},
        {"has space", "?", false},
        {"", "?", false},
        {std::string(32, 'a'), std::string(32, 'a'), true},
        {std::string(33, 'a'), std::string(33, 'a'), false},
        {std::string(48, 'b'), std::string(48, 'b'), false},
        {std::string(49, 'b'), "?", false},
        {"caf\xC3\xA9", "?", false},
        {"a/b", "?", false},
        {"quote\"d", "?", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page_token(c.text), c.token) << c.text;
        EXPECT_EQ(page_word(c.text).has_value(), c.word) << c.text;
    }
}

TEST_F(PageRecords, an_unacceptable_area_or_name_writes_nothing) {
    // "webviews" is one letter longer than an accepted area, so a matching prefix is not enough.
    for (const char* area : {"sync", "UI", "", "webviews"})
        page_event(*log, "info", area, "opened", nullptr);
    // The last name has 33 bytes, one too many.
    for (const char* name : {"1st", "Opened", "", "a_name_that_is_longer_than_32_byt"})
        page_event(*log, "info", "ui", name, nullptr);
    EXPECT_TRUE(written().empty());
}

TEST_F(PageRecords, level_words_are_matched_exactly) {
    page_event(*log, "error", "ui", "a", nullptr);
    page_event(*log, "warn", "webview", "b", nullptr);
    // An unknown level is no reason to lose the record: it is written as INFO.
    page_event(*log, "Error", "ui", "c", nullptr);
    page_event(*log, "", "ui", "d", nullptr);
    EXPECT_EQ(written(),
              (std::vector<std::string>{"ERROR ui.a", "WARN webview.b", "INFO ui.c", "INFO ui.d"}));
}

TEST_F(PageRecords, fields_keep_the_first_twelve_acceptable_keys_in_byte_order) {
    const auto fields = nlohmann::json::parse(R"({
        "o": 1, "n": 2, "m": 3, "l": 4, "k": 5, "j": 6, "i": 7, "h": 8,
        "g": 2.5, "f": -2.5, "e": "two words", "d": true, "c": {"x": 1}, "b": null,
        "a": [1], "Z": 1, "9": 1, "bb": -7, "cc": "code_word", "dd": "x", "ee": 1e300
    })");
    // Of the 21 keys, "9" and "Z" fail as names, and a, b and c fail for their array, null and
    // object values. These take up no place, so the twelve run from bb to k, and l to o are left
    // out.
    page_event(*log, "info", "ui", "palette_opened", &fields);
    // Halves round away from zero, 2.5 to 3 and -2.5 to -3, and 1e300 is held at the largest
    // signed 64-bit number.
    EXPECT_EQ(
        written(),
        (std::vector<std::string>{
            "INFO ui.palette_opened bb=-7 cc=code_word d=true dd=x e=? ee=9223372036854775807 "
            "f=-3 g=3 h=8 i=7 j=6 k=5"}));
}

TEST_F(PageRecords, fields_that_are_not_an_object_are_none) {
    const auto array = nlohmann::json::parse("[1,2]");
    // The bad fields are ignored but the event itself is still recorded.
    page_event(*log, "info", "ui", "rows", &array);
    EXPECT_EQ(written(), (std::vector<std::string>{"INFO ui.rows"}));
}

TEST_F(PageRecords, a_page_error_keeps_tokens_and_redacts_its_message) {
    const std::string message =
        "cannot read /home/someone/private/notes.txt for 'secret value' " + std::string(300, 'x');
    page_error(*log, "main", "TypeError", "app.js:10:4", message);
    page_error(*log, "main window", "bridge:storage", "", "");
    const auto lines = written();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with(
        "ERROR webview.error window=main name=TypeError at=app.js:10:4 message="))
        << lines[0];
    EXPECT_EQ(lines[0].find("someone"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("secret"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("<path>"), std::string::npos) << lines[0];
    // The part up to "message=" takes 70 bytes, so fewer than 190 remain for a message whose raw
    // text has 300 x characters alone.
    EXPECT_LT(lines[0].size(), 260u);
    // An empty token turns into "?", while an empty message stays empty and is shown as a pair of
    // quotes.
    EXPECT_EQ(lines[1], "ERROR webview.error window=? name=bridge:storage at=? message=\"\"");
}
