// A real notebook file made by the storage set-up, for the tests of the sync
// tables and of materialising records, with small builders of records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quorvane_storage/setup.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/doc.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/identity.hpp"
#include "quorvane_sync/registers.hpp"
#include "quorvane_sync/state.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::testing {

// Zero-padded to 12 digits, so 7 ends in 000000000007, the texts sort as the numbers do, and 36
// characters plus the end byte fill the 37. n must not be negative: rid and device dereference the
// parse result unchecked.
inline std::string uuid_text(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}
inline RecordId rid(int n) { return *RecordId::parse(uuid_text(n)); }
// Moved up by 900, so device(1) ends in 901 and shares no UUID with records of small numbers.
inline DeviceId device(int n) { return *DeviceId::parse(uuid_text(900 + n)); }
inline Stamp stamp_at(Hlc hlc, int device_n = 1) { return Stamp{hlc, device(device_n)}; }
// The clock value at a physical millisecond, counter 0.
constexpr Hlc at_ms(std::uint64_t ms) { return ms << 16; }

inline RegisterSlot slot(Hlc hlc, RegisterValue value, std::optional<Hlc> base = std::nullopt) {
    return RegisterSlot{base, stamp_at(hlc), std::move(value)};
}

// A record of the kind with every slot absent.
inline RecordMeta record_of(DocType doc, int id, std::int64_t created_ms = 1'000) {
    // schema_of sets the number of slots, so tests can assign to a register's slot without
    // resizing. The nullopt leaves the record not deleted.
    return RecordMeta{rid(id), std::vector<std::optional<RegisterSlot>>(schema_of(doc).size()), std::nullopt,
                      created_ms, doc};
}

class NotebookFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-sync-XXXXXX").string();
        // mkdtemp writes the final name over the six X in place, so the string must be mutable and
        // folder_ is taken from it afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        auto opened = quorvane_storage::setup::open((folder_ / "quorvane.db").string(),
                                                    quorvane_storage::setup::Role::Writer);
        ASSERT_TRUE(opened) << opened.error().to_string();
        conn_.emplace(std::move(*opened));
    }
    void TearDown() override {
        // Closes the database before its folder is removed. The error_code overload reports a
        // failed removal without throwing.
        conn_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    quorvane_storage::Connection& conn() { return *conn_; }

    // Takes several statements at once. The ASSERT leaves only exec itself, so the calling test
    // goes on after a failure.
    void exec(const std::string& sql) {
        auto done = conn().execute_batch(sql);
        ASSERT_TRUE(done) << sql << ": " << done.error().to_string();
    }

    // The first column of the first row, as stored; none without a row.
    std::optional<quorvane_storage::Value> value(const std::string& sql) {
        auto stmt = quorvane_storage::Statement::prepare(conn(), sql);
        EXPECT_TRUE(stmt) << sql << ": " << stmt.error().to_string();
        if (!stmt) return std::nullopt;
        auto more = stmt->step();
        EXPECT_TRUE(more) << sql;
        // No row gives nullopt, while a stored NULL gives an empty Value below; tests rely on the
        // difference.
        if (!more || !*more) return std::nullopt;
        auto row = stmt->row();
        switch (row.type(0).value_or(quorvane_storage::ValueType::Null)) {
            case quorvane_storage::ValueType::Integer: return quorvane_storage::Value{*row.integer(0)};
            case quorvane_storage::ValueType::Text: return quorvane_storage::Value{*row.text(0)};
            case quorvane_storage::ValueType::Blob: return quorvane_storage::Value{**row.optional_bytes(0)};
            default: return quorvane_storage::Value{};
        }
    }

    // Every stored row of every table but the full-text index's own and the
    // notebook's random machine identity, each table's rows in sorted order.
    std::vector<std::string> stored_rows() {
        const auto text = [&](const std::string& sql) {
            const auto got = value(sql);
            const auto* out = got ? std::get_if<std::string>(&*got) : nullptr;
            return out ? *out : std::string();
        };
        // Skips tables whose name begins with a virtual table's name and an underscore, as
        // SQLite's full-text index names its own tables. The escape makes that underscore literal
        // instead of a wildcard.
        const std::string tables = text(
            "SELECT group_concat(t.name, char(10)) FROM sqlite_master t WHERE t.type = 'table' AND t.name != 'sync_machine' "
            "AND NOT EXISTS ("
            "SELECT 1 FROM sqlite_master v WHERE v.sql LIKE 'CREATE VIRTUAL%' AND t.name LIKE v.name || '\\_%' "
            "ESCAPE '\\')");
        std::vector<std::string> out;
        std::size_t from = 0;
        while (from < tables.size()) {
            // The last name has no newline after it: find gives npos, min cuts that to the size,
            // and from then passes the end and stops the loop.
            const std::size_t end = std::min(tables.find('\n', from), tables.size());
            const std::string table = tables.substr(from, end - from);
            from = end + 1;
            // For columns a and b this builds quote("a")||'|'||quote("b"). quote keeps NULL, 1 and
            // '1' apart and turns NULL into text; a bare NULL would make the whole joined row
            // NULL.
            const std::string columns = text("SELECT group_concat('quote(\"' || name || '\")', '||''|''||') FROM pragma_table_info('" + table + "')");
            out.push_back(table + ":\n" + text("SELECT group_concat(r, char(10)) FROM (SELECT " + columns +
                                                " AS r FROM \"" + table + "\" ORDER BY r)"));
        }
        return out;
    }

    std::int64_t integer(const std::string& sql) {
        auto v = value(sql);
        if (!v || !std::holds_alternative<std::int64_t>(*v)) {
            ADD_FAILURE() << sql << " gave no integer";
            return -1;
        }
        return std::get<std::int64_t>(*v);
    }

    // Throws because an ASSERT cannot be used in a function that returns a value; googletest by
    // default reports the exception as a failure and ends that test.
    template <class T>
    static T ok(quorvane_support::Result<T, SyncError> result) {
        if (!result) throw std::runtime_error(result.error().debug());
        return std::move(result).value();
    }
    static void ok(quorvane_support::Result<void, SyncError> result) {
        if (!result) throw std::runtime_error(result.error().debug());
    }
    template <class T>
    static SyncError failure(quorvane_support::Result<T, SyncError> result) {
        if (result) throw std::runtime_error("expected a failure");
        return std::move(result).error();
    }

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    // Optional because the connection can open only once SetUp has made the folder; conn() must
    // not be called before that or after TearDown.
    std::optional<quorvane_storage::Connection> conn_;
};

// Another kind of error comes back as readable text, so a comparison fails and shows what it was.
inline std::string corrupt_text(const SyncError& error) {
    const auto* corrupt = error.get_if<SyncError::Corrupt>();
    return corrupt ? corrupt->text : "not Corrupt: " + error.debug();
}

}  // namespace quorvane_sync::testing
