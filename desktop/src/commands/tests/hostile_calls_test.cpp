// Calls a careless or hostile caller could send, through the dispatcher to
// the real notebook commands: each is refused with a bounded message and the
// notebook is left exactly as it was.
#include <fstream>
#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/trash.hpp>
#include <string>
#include <vector>

#include "commands/tests/notebook_fixture.hpp"
#include "commands/app_control.hpp"
#include "dialogs/file_dialogs.hpp"
#include "parse/command.hpp"
#include "portable/commands.hpp"

namespace quorvane::dispatch {
namespace {

using commands::testing::entry_json;
using commands::testing::kIdA;
using commands::testing::kIdB;
using commands::testing::kIdC;

// Everything a refused call could have changed.
struct Snapshot {
    std::vector<quorvane_storage::repository::Entry> entries;
    std::vector<quorvane_storage::categories::Category> categories;
    std::vector<quorvane_storage::trash::DeletedEntry> trashed;
    // Compares all three lists field by field, so a change to a single stored value makes two
    // snapshots differ.
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Starts each test with one category, one live entry and one trashed entry, so that damage to any
// of the three kinds shows up in a snapshot.
class HostileCalls : public commands::testing::NotebookTest {
protected:
    std::shared_ptr<dialogs::ScriptedDialogs> dialogs =
        std::make_shared<dialogs::ScriptedDialogs>();

    void SetUp() override {
        NotebookTest::SetUp();
        ASSERT_TRUE(portable::register_commands(dispatcher));
        ASSERT_TRUE(parse::register_commands(dispatcher));
        // Import takes its file from this dialog and not from its arguments, so the test scripts
        // the answer.
        states.manage<dialogs::FileDialogs>(dialogs);
        states.manage<commands::AppControl>(std::make_shared<commands::RecordingAppControl>());
        ok("category_upsert",
           {{"category",
             {{"id", kIdC}, {"name", "Work"}, {"shortcut", "w"}, {"colorHex", "#123456"}}}});
        ok("entry_upsert", {{"entry", entry_json(kIdA, "kept")}});
        // Saved first and then deleted, because an entry gets into the trash only by way of a
        // delete.
        ok("entry_upsert", {{"entry", entry_json(kIdB, "trashed")}});
        ok("entry_delete", {{"id", kIdB}});
    }

    Snapshot snapshot() {
        Snapshot s;
        // Reads through the reader and the storage layer, not the commands, so a fault in a
        // command cannot hide what it changed.
        auto read = notebook->with_reader(
            [&](quorvane_storage::Connection& c) -> quorvane_storage::StorageResult<void> {
                // QV_TRY leaves the lambda on the first failed read, and the expectation below
                // then reports it.
                s.entries = QV_TRY(quorvane_storage::repository::all(c));
                s.categories = QV_TRY(quorvane_storage::categories::all(c));
                const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch());
                s.trashed = QV_TRY(quorvane_storage::trash::list(c, now.count()));
                return {};
            });
        EXPECT_TRUE(read);
        return s;
    }

    // A call whose payload is the text as given (never built as a JSON value,
    // which the deepest payloads could not be).
    commands::testing::Sent send_text(std::string command, std::string payload) {
        // Calls the base version, which takes raw text. The longer wait is there for payloads of
        // tens of megabytes.
        auto sent = DispatchTest::send(std::move(command), std::move(payload), "main",
                                       std::chrono::seconds(20));
        // A call that got no answer yields an empty result, which the message checks of the
        // callers then fail on.
        if (!sent.answered) return {};
        return {sent.reply.ok, nlohmann::ordered_json::parse(sent.reply.json)};
    }

    // Every stored entry reads back through a page.
    std::size_t page_size() {
        return ok("entries_page",
                  {{"filter", {{"type", "all"}}}, {"limit", 10}, {"sortBy", "updated"}})
            .size();
    }

    commands::testing::Sent import_file(const std::string& text) {
        const auto file = folder / "import.quorvane.json";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the import opens the file.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        dialogs->answer(file);
        return send("notebook_import", {{"mode", "merge"}});
    }
};

// Wraps one entry in an otherwise valid export, so a refusal can only come from that entry.
std::string export_document(const nlohmann::json& entry) {
    nlohmann::json doc = {{"format", "quorvane.notebook"},
                          {"version", 1},
                          {"exportedAt", "2026-01-01T00:00:00.000Z"},
                          {"app", "a"},
                          {"categories", nlohmann::json::array()},
                          {"entries", {entry}}};
    return doc.dump();
}

// Built as text because the depth is the point: two levels give [[]].
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// The same bad instant goes in by three roads, a full save, a patch and an import, and all must
// give the same message naming the field.
TEST_F(HostileCalls,
       an_instant_outside_the_years_0000_to_9999_or_a_leap_second_is_refused_naming_its_field) {
    const auto before = snapshot();
    struct Value {
        const char* text;
        const char* reason;
    };
    // The second value is 10000-01-01T00:59:59 in UTC and the third falls one minute before year
    // 0000, so the range is judged after the offset is applied, not on the year as written.
    const Value values[] = {
        {"9999-12-31T23:59:59.9996Z", "is outside the years 0000 to 9999"},  // rounds into 10000
        {"9999-12-31T23:59:59-01:00", "is outside the years 0000 to 9999"},
        {"0000-01-01T00:00:00+00:01", "is outside the years 0000 to 9999"},
        // A leap second has no stored form that reads back as sent.
        {"2025-03-01T23:59:60Z", "is not RFC 3339: input is out of range"},
    };
    const char* fields[] = {"createdAt", "updatedAt", "dueDate", "alarmDate", "completedAt"};
    for (const auto& [value, reason] : values) {
        for (const char* field : fields) {
            const std::string where = std::string(field) + " = " + value;
            const std::string message =
                "invalid entry." + std::string(field) + ": \"" + value + "\" " + reason;
            // An id that is not stored, so an entry let through by mistake would appear as an
            // extra row in the snapshot.
            auto entry = entry_json("4D5E6F7A-8B9C-4D4E-9F5A-6B7C8D9EA0B1");
            entry[field] = value;

            auto upserted = send("entry_upsert", {{"entry", entry}});
            EXPECT_EQ(upserted.value["kind"], "invalidArgument") << where;
            EXPECT_EQ(upserted.value["message"], message) << where;

            // Aimed at the stored entry, as a patch to an unknown id would have nothing to change.
            auto patched =
                send("entry_update_if_exists", {{"id", kIdA}, {"patch", {{field, value}}}});
            EXPECT_EQ(patched.value["kind"], "invalidArgument") << where;
            EXPECT_EQ(patched.value["message"], message) << where;

            auto imported = import_file(export_document(entry));
            EXPECT_EQ(imported.value["kind"], "invalidArgument") << where;
            EXPECT_EQ(imported.value["message"], message) << where;
        }
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(before.trashed.size(), 1u);
    // Only kIdA is live, and it can still be read through a page after all the refused calls.
    EXPECT_EQ(page_size(), 1u);
}

TEST_F(HostileCalls, the_last_and_first_storable_instants_are_kept_and_read_back) {
    struct Case {
        const char* sent;
        const char* stored;
    };
    // The neighbours of the refused values: .9994 rounds down to .999, 22:59:59.999 at -01:00 is
    // the last millisecond of 9999, and 00:01 at +00:01 is exactly the start of year 0000.
    const Case cases[] = {
        {"9999-12-31T23:59:59.9994Z", "9999-12-31T23:59:59.999Z"},  // rounds down, stays in 9999
        {"9999-12-31T22:59:59.999-01:00", "9999-12-31T23:59:59.999Z"},
        {"0000-01-01T00:01:00+00:01", "0000-01-01T00:00:00.000Z"},
    };
    for (const Case& c : cases) {
        // The instant goes in as both createdAt and dueDate, a required and an optional field, and
        // both must read back alike.
        auto entry = entry_json(kIdA, "kept", c.sent);
        entry["dueDate"] = c.sent;
        ok("entry_upsert", {{"entry", entry}});
        auto shown = ok("entry_get", {{"id", kIdA}});
        EXPECT_EQ(shown["createdAt"], c.stored) << c.sent;
        EXPECT_EQ(shown["dueDate"], c.stored) << c.sent;
        EXPECT_EQ(page_size(), 1u) << c.sent;
    }
}

TEST_F(HostileCalls, nesting_a_hundred_thousand_levels_deep_is_refused_where_it_passes_the_limit) {
    const auto before = snapshot();
    const std::string deep = nested_arrays(100'000);  // 200 KB

    // Sixty-one characters come before the first bracket, so the 255th stands at column 61 + 255 =
    // 316. With the payload and the patch around it, it would open level 257.
    auto patched = send_text("entry_update_if_exists", std::string("{\"id\":\"") + kIdA +
                                                           "\",\"patch\":{\"text\":" + deep + "}}");
    EXPECT_FALSE(patched.ok);
    EXPECT_EQ(
        patched.value,
        "invalid args for command `entry_update_if_exists`: nesting deeper than 256 levels "
        "at line 1 column 316");  // the 255th bracket: the payload and the patch are two levels

    const std::string prefix =
        R"({"format":"quorvane.notebook","version":1,"exportedAt":"x","app":"a","categories":[],"entries":)";
    // Here only the document object surrounds the brackets, so 255 of them fit and the 256th is
    // refused, one later than in the patch.
    auto imported = import_file(prefix + deep + "}");
    EXPECT_EQ(imported.value["kind"], "invalidArgument");
    EXPECT_EQ(imported.value["message"],
              "invalid file: this is not a Quorvane export: nesting deeper than 256 "
              "levels at line 1 column " +
                  std::to_string(prefix.size() + 256));
    EXPECT_EQ(snapshot(), before);
}

// The command named is the one that empties the notebook, so a bad payload that got through would
// show at once in the snapshot.
TEST_F(HostileCalls, a_payload_that_is_not_a_json_object_never_reaches_the_command) {
    const auto before = snapshot();
    struct Case {
        std::string payload;
        std::string message;
    };
    // Two messages stop at the colon because the rest is the JSON parser's own wording. "{} {}" is
    // a complete object followed by more text, which is refused as well.
    const Case cases[] = {
        {"{", "invalid args for command `data_wipe`: "},
        {"[]", "invalid args for command `data_wipe`: invalid type: sequence, expected a map"},
        {"null", "invalid args for command `data_wipe`: invalid type: null, expected a map"},
        {"\"wipe\"",
         "invalid args for command `data_wipe`: invalid type: string \"wipe\", expected a map"},
        {"{} {}", "invalid args for command `data_wipe`: "},
    };
    for (const Case& c : cases) {
        auto refused = send_text("data_wipe", c.payload);
        EXPECT_FALSE(refused.ok) << c.payload;
        ASSERT_TRUE(refused.value.is_string()) << c.payload;
        // Compares only as much of the reply as the expected text covers, so the short cases act
        // as prefix checks.
        EXPECT_EQ(refused.value.get<std::string>().substr(0, c.message.size()), c.message)
            << c.payload;
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(HostileCalls, an_error_quotes_at_most_200_characters_of_a_bad_value) {
    const std::string e_acute = "\xC3\xA9", emoji = "\xF0\x9F\x98\x80";
    struct Case {
        std::string unit;
        std::size_t repeat;
    };
    // The units take one, two and four bytes, so a cut made by bytes would keep too few characters
    // or split one in the middle.
    const Case cases[] = {
        {"a", 50'000'000},  // a 50 MB id
        {e_acute, 1'000},   // two bytes a character: the cut counts characters
        {emoji, 1'000},
        {"\"", 1'000},  // escaped when quoted, counted once
    };
    for (const Case& c : cases) {
        std::string id;
        // Reserved in bytes, unit size times count, so that the 50 MB string is not copied again
        // and again as it grows.
        id.reserve(c.unit.size() * c.repeat);
        for (std::size_t i = 0; i < c.repeat; ++i) id += c.unit;
        auto refused = send_text("entry_get", "{\"id\":" + nlohmann::json(id).dump() + "}");
        std::string quoted;
        // A quotation mark is shown as backslash and quote but counts as one character, so 200 of
        // them take up 400 in the message.
        for (int i = 0; i < 200; ++i) quoted += c.unit == "\"" ? "\\\"" : c.unit;
        EXPECT_EQ(refused.value["message"],
                  "invalid id: \"" + quoted + "\u2026\" is not a hyphenated UUID")
            << c.unit;
    }

    // Values quoted by the argument and record readers are cut the same way.
    const std::string long_value = nlohmann::json(std::string(1'000'000, 'x')).dump();
    // The expected form of a cut value: 200 characters, then a single ellipsis character.
    const std::string cut = std::string(200, 'x') + "\u2026";
    struct Quoted {
        std::string command, payload, expected;
    };
    // These reach different readers: the command name, an integer, two sets of named choices, and
    // a record whose createdAt has the wrong type. In that last one the long id must not be
    // dragged into the message.
    const Quoted quoted[] = {
        {std::string(1'000'000, 'x'), "{}", "unknown command `" + cut + "`"},
        {"entries_page", R"({"filter":{"type":"all"},"limit":)" + long_value + "}",
         "invalid type: string \"" + cut + "\", expected an integer"},
        {"entries_page", R"({"filter":{"type":"all"},"limit":1,"sortBy":)" + long_value + "}",
         "unknown variant `" + cut + "`"},
        {"entry_upsert", R"({"entry":{"id":)" + long_value + R"(,"text":"","createdAt":1}})",
         "invalid type: integer `1`, expected a string"},
        {"entry_upsert", R"({"entry":{"id":"x","text":"","kind":)" + long_value + "}}",
         "unknown variant `" + cut + "`"},
    };
    for (const Quoted& q : quoted) {
        auto refused = send_text(q.command, q.payload);
        // Argument errors arrive as a bare string and command errors as an object, so the text is
        // taken from whichever form came back.
        const std::string text = refused.value.is_string()
                                     ? refused.value.get<std::string>()
                                     : refused.value.value("message", std::string());
        EXPECT_NE(text.find(q.expected), std::string::npos) << text.substr(0, 600);
        // Keeps the whole message short, not just the quoted part, even though the input held a
        // million characters.
        EXPECT_LT(text.size(), 600u) << q.command;
    }
}

}  // namespace
}  // namespace quorvane::dispatch
