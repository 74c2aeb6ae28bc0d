// The streaming reader of an import answers exactly what reading the whole
// document into a tree and then converting its records answered: the same
// records for a good document, the same refusal (and the same one of several)
// for a bad one.
#include "portable/import_records.hpp"

#include <gtest/gtest.h>

#include "dto/category.hpp"
#include "dto/convert.hpp"
#include "dto/entry.hpp"
#include "portable/document.hpp"

namespace quorvane::portable {
namespace {

using error::BridgeError;

// The reader the import used before it streamed: the whole tree, then every
// category, then every entry.
quorvane_support::Result<ImportRecords, BridgeError> read_as_a_tree(std::string_view text) {
    // A refusal from parse returns here, before a single record is converted. That order decides
    // the cases pairing a bad record with a fault parse reports: the record is never reached, so
    // parse's refusal is the answer.
    ReadDocument doc = QV_TRY(parse(text));
    ImportRecords records;
    // Categories go first wherever they stand in the text. With an untyped entry written ahead of
    // an untyped category, this loop returns on the category and the entry loop never runs.
    for (const auto& value : doc.categories) {
        auto read = dto::read_category(value);
        // Two kinds of refusal leave this loop: a value that does not read is wrapped by
        // not_an_export with the reader's message, while one that reads but does not convert
        // passes on the error of to_core as it is.
        if (!read) return quorvane_support::fail(not_an_export(read.error().message));
        records.categories.push_back(QV_TRY(dto::to_core(*read)));
    }
    // Each entry is read and converted before the next is looked at, so the earliest bad entry
    // wins whichever step it fails. For kUntypedEntry followed by kBadDateEntry the answer is the
    // type fault, and the date is never parsed.
    for (const auto& value : doc.entries) {
        auto read = dto::read_entry(value);
        if (!read) return quorvane_support::fail(not_an_export(read.error().message));
        records.entries.push_back(QV_TRY(dto::to_core(*read)));
    }
    return records;
}

// Holds the header members without braces or a trailing comma, so a case can put them before,
// between or after the two sections, or append another member to them.
constexpr const char* kHead = R"("format": "quorvane.notebook", "version": 1, "exportedAt": "2026-01-01T00:00:00.000Z", "app": "x")";
constexpr const char* kCategory = R"({"id": "1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D", "name": "Work", "shortcut": "w", "colorHex": "#336699"})";
// Its categoryID is the id of kCategory, so the two together form a consistent document.
constexpr const char* kEntry = R"({"id": "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20", "text": "call Ann 后天下午4点", "createdAt": "2025-03-01T08:30:00.000Z", "updatedAt": "2025-03-01T08:30:00.000Z", "categoryID": "1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D", "isPinned": true})";
// Leaves out categoryID and isPinned and has an empty text, yet must be accepted: the good
// documents below contain it.
constexpr const char* kOtherEntry = R"({"id": "2B3C4D5E-6F7A-4B2C-9D3E-4F5A6B7C8D9E", "text": "", "createdAt": "2025-03-01T08:30:00.000Z", "updatedAt": "2025-03-02T08:30:00.000Z"})";
// A category and an entry that each read but do not convert, and two that
// do not read.
constexpr const char* kBadIdCategory = R"({"id": "not-a-uuid", "name": "Work", "shortcut": "w", "colorHex": "#336699"})";
constexpr const char* kBadDateEntry = R"({"id": "2B3C4D5E-6F7A-4B2C-9D3E-4F5A6B7C8D9E", "text": "", "createdAt": "yesterday", "updatedAt": "2025-03-02T08:30:00.000Z"})";
constexpr const char* kUntypedCategory = R"({"id": 5, "name": "Work", "shortcut": "w", "colorHex": "#336699"})";
constexpr const char* kUntypedEntry = R"({"id": "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20", "text": ["a"], "createdAt": "2025-03-01T08:30:00.000Z", "updatedAt": "2025-03-01T08:30:00.000Z"})";

// Each section argument is the inside of an array, already joined by commas, so an empty string
// gives an empty array. The sections always come out as categories, then entries; cases needing
// another order, a missing section or a section of another type build their text by hand.
std::string doc(const std::string& categories, const std::string& entries, const std::string& head = kHead) {
    return "{" + head + ", \"categories\": [" + categories + "], \"entries\": [" + entries + "]}";
}

// The brackets balance, nested(2) being [[]], so depth is the only fault in a text that uses it.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct Case {
    const char* name;
    std::string text;
};

std::vector<Case> cases() {
    // One category and two entries; several cases below cut or extend this text.
    const std::string good = doc(std::string(kCategory), std::string(kEntry) + "," + kOtherEntry);
    // A case states no expected answer, since the test works it out with read_as_a_tree; a new one
    // needs only a name and a text. Some are exact edits: insert(1, ...) adds an empty "entries"
    // just after the opening brace, giving that key twice, and 4294967296 is 2^32, one more than
    // 32 bits hold. Dropping the last 2 characters of a doc() text removes only "]}", so both bad
    // records are still complete when the syntax fault comes.
    return {
        {"a whole document", good},
        {"no records", doc("", "")},
        {"keys in another order, extra sections kept out",
         std::string("{\"entries\": [") + kEntry + "], \"extra\": [" + kEntry + ", 1, {\"entries\": [2]}], " + kHead +
             ", \"categories\": [" + kCategory + "], \"more\": {\"categories\": [" + kBadIdCategory + "]}}"},
        {"empty text", ""},
        {"only white space", "  \n "},
        {"an array", "[" + std::string(kEntry) + "]"},
        {"a string", "\"quorvane.notebook\""},
        {"truncated in a record", good.substr(0, good.size() / 2)},
        {"truncated before the last brace", good.substr(0, good.size() - 1)},
        {"trailing text", good + " {}"},
        {"a duplicate section", doc(kCategory, kEntry) .insert(1, "\"entries\": [], ")},
        {"a duplicate key in a record", doc("", R"({"id": "a", "id": "b"})")},
        {"a duplicate key in the header", doc("", "", std::string(kHead) + R"(, "app": "y")")},
        {"bad UTF-8 in a record", doc("", "{\"id\": \"\xff\"}")},
        {"bad UTF-8 in the header", doc("", "", R"("format": "quorvane.notebook", "version": 1, "exportedAt": ")"
                                                  "\xc3\x28"
                                                  R"(", "app": "x")")},
        {"nesting too deep in a record", doc("", "{\"id\": " + nested(300) + "}")},
        {"nesting too deep in an extra section", doc("", "", std::string(kHead) + ", \"x\": " + nested(300))},
        {"format of the wrong type", doc("", "", R"("format": ["quorvane.notebook"], "version": 1, "exportedAt": "x", "app": "x")")},
        {"a negative version", doc("", "", R"("format": "quorvane.notebook", "version": -1, "exportedAt": "x", "app": "x")")},
        {"a version past 32 bits", doc("", "", R"("format": "quorvane.notebook", "version": 4294967296, "exportedAt": "x", "app": "x")")},
        {"a newer version", doc("", "", R"("format": "quorvane.notebook", "version": 2, "exportedAt": "x", "app": "x")")},
        {"another format", doc("", "", R"("format": "other", "version": 1, "exportedAt": "x", "app": "x")")},
        {"entries as a map", std::string("{") + kHead + ", \"categories\": [], \"entries\": {\"a\": " + kEntry + "}}"},
        {"categories as a string", std::string("{") + kHead + ", \"categories\": \"none\", \"entries\": []}"},
        {"no entries", std::string("{") + kHead + ", \"categories\": [" + kCategory + "]}"},
        {"no app", "{\"format\": \"quorvane.notebook\", \"version\": 1, \"exportedAt\": \"x\", \"categories\": [], \"entries\": []}"},
        {"a record that is a number", doc("", "5")},
        {"a record that is null", doc("null", "")},
        {"an entry of the wrong type", doc(kCategory, std::string(kEntry) + "," + kUntypedEntry)},
        {"an entry missing its id", doc("", R"({"text": "x", "createdAt": "2025-03-01T08:30:00.000Z", "updatedAt": "2025-03-01T08:30:00.000Z"})")},
        {"an entry that does not convert", doc("", std::string(kEntry) + "," + kBadDateEntry)},
        {"a category that does not convert", doc(kBadIdCategory, kEntry)},
        {"two bad entries: the first is the answer", doc("", std::string(kUntypedEntry) + "," + kBadDateEntry)},
        {"a bad entry before a bad category: the category is the answer",
         std::string("{\"entries\": [") + kUntypedEntry + "], " + kHead + ", \"categories\": [" + kUntypedCategory + "]}"},
        {"a bad record before a syntax fault: the syntax is the answer",
         doc(kUntypedCategory, kUntypedEntry).substr(0, doc(kUntypedCategory, kUntypedEntry).size() - 2)},
        {"a bad record before a header fault: the header is the answer",
         std::string("{\"categories\": [") + kUntypedCategory + "], \"entries\": [" + kBadDateEntry +
             R"(], "format": "quorvane.notebook", "version": 9, "exportedAt": "x", "app": "x"})"},
        {"a bad record and a missing key", std::string("{\"categories\": [") + kUntypedCategory + "], " + kHead + "}"},
    };
}

TEST(ImportRecords, the_streaming_reader_answers_what_the_whole_tree_answered) {
    for (const Case& c : cases()) {
        // All cases share one test body, so this puts the case's name on every failure.
        SCOPED_TRACE(c.name);
        const auto streamed = read_import_records(c.text);
        const auto whole = read_as_a_tree(c.text);
        // Agreement has to be settled first, because the lines below take either both errors or
        // both values. On a mismatch one side succeeded, so the message shows the error of the
        // side that refused.
        ASSERT_EQ(static_cast<bool>(streamed), static_cast<bool>(whole))
            << (streamed ? whole.error().display() : streamed.error().display());
        // Both refused: the displayed texts must match, which tells apart two faults in one
        // document, and there are no records to compare.
        if (!whole) {
            EXPECT_EQ(streamed.error().display(), whole.error().display());
            continue;
        }
        EXPECT_EQ(streamed->categories, whole->categories);
        EXPECT_EQ(streamed->entries, whole->entries);
    }
}

// Checks against literal values instead of the tree reader, so a fault common to both readers
// would still show. The entries stand with id 2B3C... before 0F8C..., so sorting by id would fail
// the test.
TEST(ImportRecords, a_good_document_gives_every_record_in_document_order) {
    const auto read =
        read_import_records(doc(kCategory, std::string(kOtherEntry) + "," + kEntry));
    ASSERT_TRUE(read) << read.error().display();
    // The size checks are ASSERTs because the lines after them index into the vectors.
    ASSERT_EQ(read->categories.size(), 1u);
    EXPECT_EQ(read->categories[0].name, "Work");
    ASSERT_EQ(read->entries.size(), 2u);
    EXPECT_EQ(read->entries[0].id.text(), "2B3C4D5E-6F7A-4B2C-9D3E-4F5A6B7C8D9E");
    // The text mixes ASCII and multi-byte characters and must come through unchanged.
    EXPECT_EQ(read->entries[1].text, "call Ann 后天下午4点");
}

}  // namespace
}  // namespace quorvane::portable
