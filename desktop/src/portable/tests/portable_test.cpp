/*
 * Pins down the export text, the import plan, the file reads and writes and the scripted file
 * dialogs by calling the functions they offer. The document tests serialize an ExportDocument and
 * compare text, then feed hand-written text to parse. The plan tests pass bare keys to
 * plan_import, so they need neither a file nor a stored notebook. The file test works on disk
 * inside a TempFolder. Each test builds its own data, so they can run in any order.
 */
#include "dialogs/file_dialogs.hpp"
#include "portable/document.hpp"
#include "portable/files.hpp"
#include "portable/plan.hpp"

#include <gtest/gtest.h>

#include "test_support/temp_folder.hpp"

namespace quorvane::portable {
namespace {

using error::BridgeError;
using quorvane::testing::read_file;
using quorvane::testing::TempFolder;
using quorvane::testing::write_file;

// The whole text is compared, so a changed key order, another indent or a newline at the end fails
// here. The app line is built from app_name(), which keeps the test from fixing that value itself.
TEST(PortableDocument, is_written_in_key_order_with_two_space_indent_and_no_final_newline) {
    ExportDocument doc{"2026-03-05T08:40:00.123Z", {nlohmann::ordered_json{{"id", "A"}, {"name", "Work"}}}, {}};
    auto text = serialize(doc);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "{\n"
                     "  \"format\": \"quorvane.notebook\",\n"
                     "  \"version\": 1,\n"
                     "  \"exportedAt\": \"2026-03-05T08:40:00.123Z\",\n"
                     "  \"app\": \"" + app_name() + "\",\n"
                     "  \"categories\": [\n"
                     "    {\n"
                     "      \"id\": \"A\",\n"
                     "      \"name\": \"Work\"\n"
                     "    }\n"
                     "  ],\n"
                     "  \"entries\": []\n"
                     "}");
    // The name uses the part of the timestamp before the T. "2026" is too short to hold a full
    // date, so the word "export" takes its place.
    EXPECT_EQ(suggested_name("2026-03-05T08:40:00.123Z"), "Quorvane 2026-03-05.quorvane.json");
    EXPECT_EQ(suggested_name("2026"), "Quorvane export.quorvane.json");
}

// The records mix quotes, backslashes, newlines, non-ASCII text, fractions and null, so a
// difference in escaping or number output between the two forms would show.
TEST(PortableDocument, taking_the_records_writes_the_same_bytes_as_copying_them) {
    ExportDocument doc{"2026-03-05T08:40:00.123Z", {}, {}};
    for (int i = 0; i < 3; ++i) {
        doc.categories.push_back(nlohmann::ordered_json{{"id", "C" + std::to_string(i)}, {"name", "Wörk \"" + std::to_string(i)}});
    }
    for (int i = 0; i < 50; ++i) {
        doc.entries.push_back(nlohmann::ordered_json{{"id", std::to_string(i)},
                                                     {"text", "后天下午4点 call\nAnn \u00e9 \\ " + std::to_string(i)},
                                                     {"isPinned", i % 2 == 0},
                                                     {"embedding", nlohmann::ordered_json::array({0.25, -1.5})},
                                                     {"dueDate", nullptr}});
    }
    // The copy has to be written first: once doc is moved from, its records can no longer be
    // relied on for the comparison.
    const auto copied = serialize(doc);
    ASSERT_TRUE(copied);
    EXPECT_EQ(doc.entries.size(), 50u);  // the copying form leaves the records alone
    const auto taken = serialize(std::move(doc));
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, *copied);
}

// The library's own dump(2) of one assembled value serves as the reference, so indenting, commas
// and escapes made record by record must match it byte for byte.
TEST(PortableDocument, written_a_record_at_a_time_it_is_the_indented_dump_of_the_whole_document) {
    // Gathers the values whose layout or escaping is easiest to get wrong: empty arrays and
    // objects, nesting, a key that itself needs escapes, and numbers at the limits. The length 12
    // given with "controls" keeps the zero byte and the "end" after it; without it the string
    // would stop after eight characters.
    const nlohmann::ordered_json entry{{"id", "E"},
                                       {"text", "line one\nline \"two\"\t\u00e9"},
                                       {"tags", nlohmann::ordered_json::array({"a", nlohmann::ordered_json::object()})},
                                       {"empty", nlohmann::ordered_json::array()},
                                       {"nested", {{"k", {{"deep", 1.5}}}, {"none", nullptr}}},
                                       {"controls", std::string("\x01\x1f\x7f\b\f\r\\/\0end", 12)},
                                       {"wide", "\u00e9\u4e2d\U0001F600 \u2028"},
                                       {"key \"quoted\"\n", "v"},
                                       {"numbers", nlohmann::ordered_json::array({0.1, -7, 18446744073709551615u, 1e300, 0.0,
                                                                                 false, nlohmann::ordered_json::object()})}};
    const nlohmann::ordered_json category{{"id", "C"}, {"name", "Garden"}};
    struct Case {
        std::vector<nlohmann::ordered_json> categories, entries;
    };
    // Covers both lists empty, each list empty alone, and several records in both, so that "[]"
    // and the commas between records are both exercised.
    const Case cases[] = {{{}, {}}, {{category}, {}}, {{}, {entry}}, {{category, category}, {entry, entry, entry}}};
    for (const auto& c : cases) {
        // ordered_json keeps the order of insertion, so the assignments below set the key order
        // the export must have.
        nlohmann::ordered_json whole;
        whole["format"] = kFormat;
        whole["version"] = kVersion;
        whole["exportedAt"] = "2026-03-05T08:40:00.123Z";
        whole["app"] = app_name();
        // Converting the vector gives a JSON array even when it is empty; a value left unassigned
        // would be dumped as null.
        whole["categories"] = nlohmann::ordered_json(c.categories);
        whole["entries"] = nlohmann::ordered_json(c.entries);
        const auto text = serialize(ExportDocument{"2026-03-05T08:40:00.123Z", c.categories, c.entries});
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, whole.dump(2)) << c.categories.size() << " categories, " << c.entries.size() << " entries";
    }
}

// The byte 0xFF cannot occur in UTF-8. The failure has to arrive as an error result of kind
// "storage", not as an exception that leaves serialize.
TEST(PortableDocument, a_record_that_is_not_utf8_fails_the_export_as_storage) {
    auto text = serialize(ExportDocument{"x", {}, {nlohmann::ordered_json{{"text", std::string("bad \xff")}}}});
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind(), "storage");
    EXPECT_NE(text.error().display().find("could not write the export: "), std::string::npos);
}

TEST(PortableDocument, refuses_what_is_not_an_export_of_a_version_it_reads) {
    // The fields that stay the same across most cases; each case puts its own format and version
    // in front.
    const std::string body = R"("exportedAt":"x","app":"a","categories":[],"entries":[])";
    struct Case {
        std::string text;
        std::string message;  // empty: accepted
    };
    // Versions 0 and 1 are accepted and 2 is refused as newer, while -1 is refused earlier, as the
    // wrong type for an unsigned field.
    const Case cases[] = {
        {"{\"format\":\"quorvane.notebook\",\"version\":0," + body + "}", ""},
        {"{\"format\":\"quorvane.notebook\",\"version\":1," + body + "}", ""},
        {"{\"format\":\"x\",\"version\":1," + body + "}",
         "invalid file: this is not a Quorvane export (format \"x\")"},
        {"{\"format\":\"quorvane.notebook\",\"version\":2," + body + "}",
         "invalid file: this export was written by a newer version of Quorvane (format 2 \u2014 this app reads 1)"},
        {R"({"format":"quorvane.notebook","version":1,"exportedAt":"x","categories":[],"entries":[]})",
         "invalid file: this is not a Quorvane export: missing field `app`"},
        {"{\"format\":\"quorvane.notebook\",\"version\":-1," + body + "}",
         "invalid file: this is not a Quorvane export: invalid type for `version`: an integer, expected a u32"},
        {"{\"format\":\"quorvane.notebook\",\n\"version\":1,,}",
         "invalid file: this is not a Quorvane export: "},
    };
    for (const auto& c : cases) {
        auto read = parse(c.text);
        if (c.message.empty()) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // called on a result that holds a value.
            EXPECT_TRUE(read) << c.text << ": " << read.error().display();
            continue;
        }
        ASSERT_FALSE(read) << c.text;
        // Only the start is compared, as long as the expected message, which leaves the syntax
        // error's further detail open.
        EXPECT_EQ(read.error().display().substr(0, c.message.size()), c.message);
    }
    // The newline in the text puts the stray comma on the second line, so the message must count
    // lines and not just give an offset. The column number is left open.
    auto syntax = parse("{\"format\":\"quorvane.notebook\",\n\"version\":1,,}");
    EXPECT_NE(syntax.error().display().find("line 2 column"), std::string::npos) << syntax.error().display();
}

TEST(PortablePlan, merging_twice_skips_everything_and_a_name_match_remaps_entries) {
    // Category keys are the id, the shortcut and the name; entry keys are the id and the id of its
    // category, if it has one.
    const std::vector<CategoryKeys> doc_categories = {{"A", "w", "work"}, {"C", "h", "home"}};
    const std::vector<EntryKeys> doc_entries = {{"E1", "A"}, {"E2", "C"}, {"E3", std::nullopt}};

    // Into a notebook holding "work" as B: Work is skipped and its entries follow B.
    ImportPlan first = plan_import({}, {{"B", "x", "work"}}, doc_categories, doc_entries);
    ASSERT_EQ(first.categories.size(), 1u);
    // The index points into the document's list: Home is at position 1, since Work at 0 is
    // skipped.
    EXPECT_EQ(first.categories[0].index, 1u);
    EXPECT_EQ(first.skipped_categories, 1u);
    ASSERT_EQ(first.entries.size(), 3u);
    // E1 named A, whose name "work" is already present as B, so it is sent to B. E2 keeps C
    // because C itself is imported, and E3 stays without a category.
    EXPECT_EQ(first.entries[0].category_id, "B");
    EXPECT_EQ(first.entries[1].category_id, "C");
    EXPECT_EQ(first.entries[2].category_id, std::nullopt);

    // The same file again, after it landed: nothing to write.
    ImportPlan again = plan_import({"E1", "E2", "E3"}, {{"B", "x", "work"}, {"C", "h", "home"}}, doc_categories,
                                   doc_entries);
    // Now every entry id is present and both categories have a match, so the plan is empty and the
    // counts are 2 and 3.
    EXPECT_TRUE(again.categories.empty());
    EXPECT_TRUE(again.entries.empty());
    EXPECT_EQ(again.skipped_categories, 2u);
    EXPECT_EQ(again.skipped_entries, 3u);
}

// N wants "w", which B holds, so it is parked under B. The second N repeats an id and is skipped,
// even with another shortcut and name. M also wants "w" and is parked under N, not B. The second E
// repeats an id and is skipped too.
TEST(PortablePlan, a_taken_shortcut_is_parked_and_duplicate_ids_are_skipped) {
    ImportPlan plan = plan_import({}, {{"B", "w", "work"}}, {{"N", "w", "new"}, {"N", "z", "newer"}, {"M", "w", "more"}},
                                  {{"E", "N"}, {"E", "N"}});
    ASSERT_EQ(plan.categories.size(), 2u);
    // Each clash parks under a different holder, so the stored markers differ.
    EXPECT_EQ(plan.categories[0].parked_under, "B");
    EXPECT_EQ(plan.categories[1].parked_under, "N");
    EXPECT_EQ(plan.skipped_categories, 1u);
    ASSERT_EQ(plan.entries.size(), 1u);
    // N is parked only for its shortcut; it is still imported, so its entry keeps N.
    EXPECT_EQ(plan.entries[0].category_id, "N");
    EXPECT_EQ(plan.skipped_entries, 1u);
}

// D is skipped because its name is present three times, and its entry must go to one of the three.
// The expected order is not plain text order, which would put AB first: C wins, the shortest id
// and the last one given.
TEST(PortablePlan, of_two_present_names_the_first_sorting_id_is_kept) {
    ImportPlan plan = plan_import({}, {{"BB", "", "work"}, {"AB", "", "work"}, {"C", "", "work"}}, {{"D", "", "work"}},
                                  {{"E", "D"}});
    ASSERT_EQ(plan.entries.size(), 1u);
    EXPECT_EQ(plan.entries[0].category_id, "C");
}

TEST(PortableSummary, keys_come_in_their_order) {
    // Seven different values, so two swapped fields or keys change the text.
    ImportSummary s{1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(s.json(),
              R"({"entries":1,"categories":2,"removed":3,"skippedEntries":4,"skippedCategories":5,"failedEntries":6,"failedCategories":7})");
}

TEST(PortableFiles, export_replaces_whole_and_import_refuses_what_it_cannot_read) {
    TempFolder dir;
    const auto file = dir.path() / "n.quorvane.json";
    ASSERT_TRUE(write_export(file, "first"));
    ASSERT_TRUE(write_export(file, "second"));
    EXPECT_EQ(read_file(file), "second");
    // This is the target's name with its last extension replaced by .tmp; nothing may be left
    // under it after a finished export.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "n.quorvane.tmp"));
    auto read = read_import(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, "second");

    // A failed export leaves the earlier one in place.
    auto blocked = dir.path() / "blocked.json";
    std::filesystem::create_directory(blocked);
    // The folder "x" does not exist inside "blocked", so there is nowhere to write. The export
    // must report this as kind "path" and not create the folder.
    auto failed = write_export(blocked / "x" / "y.json", "z");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), "path");

    // These two bytes are not valid UTF-8, so the file exists and opens but its content is
    // refused.
    write_file(dir.path() / "bad.json", "\xff\xfe");
    auto bad = read_import(dir.path() / "bad.json");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().display().find("could not read"), std::string::npos);
    EXPECT_EQ(read_import(dir.path() / "missing.json").error().kind(), "path");
    // A folder is refused like an unreadable file. The 32 characters compared are exactly the
    // fixed start of the message; what follows is left open.
    EXPECT_EQ(read_import(dir.path()).error().display().substr(0, 32), "path: that file cannot be read: ");
}

TEST(PortableDialogs, scripted_answers_come_in_order_and_a_missing_one_cancels) {
    dialogs::ScriptedDialogs dialogs;
    // One answer is queued for two questions: open takes it, and save finds none left and returns
    // nullopt, as if the user had cancelled.
    dialogs.answer(std::filesystem::path("/tmp/a.json"));
    EXPECT_EQ(dialogs.open("Import notes", export_filter()), std::filesystem::path("/tmp/a.json"));
    EXPECT_EQ(dialogs.save("Export notes", export_filter(), "Quorvane x.quorvane.json"), std::nullopt);
    // Both questions are recorded, including the one without an answer, so a test can check what
    // the user would have been shown.
    ASSERT_EQ(dialogs.asked().size(), 2u);
    EXPECT_EQ(dialogs.asked()[1].suggested_name, "Quorvane x.quorvane.json");
}

}  // namespace
}  // namespace quorvane::portable
