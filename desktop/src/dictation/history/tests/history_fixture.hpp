// What the dictation history tests share: a private folder with the store's
// database path, the diagnostic log to read records from, a plain SQLite
// connection to look at the file from outside, and a take to insert.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <quorvane_storage/sqlite.hpp>

#include "diag/log.hpp"
#include "dictation/history/take.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::dictation::history::testing {

namespace fs = std::filesystem;

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        static quorvane::testing::TempFolder log_folder;  // outlives every test of the program
        if (!diag::installed()) diag::install(diag::Log::start(log_folder.path() / "logs", std::nullopt, {}));
    }

    static std::string log() {
        return quorvane::testing::read_file(diag::installed()->folder() / "diagnostic.log");
    }

    // A plain connection to the database file, outside the store.
    quorvane_storage::Connection plain() const {
        auto conn = quorvane_storage::Connection::open(db.string());
        if (!conn) ADD_FAILURE() << conn.error().to_string();
        return std::move(conn).value();
    }

    // The first column of the first row of `sql` as text ("NULL" for NULL).
    std::string scalar(const std::string& sql) const {
        auto conn = plain();
        auto stmt = quorvane_storage::Statement::prepare(conn, sql);
        if (!stmt) return "error: " + stmt.error().to_string();
        auto more = stmt->step();
        if (!more || !*more) return "no row";
        auto type = stmt->row().type(0);
        if (!type || *type == quorvane_storage::ValueType::Null) return "NULL";
        if (*type == quorvane_storage::ValueType::Integer) return std::to_string(*stmt->row().integer(0));
        auto text = stmt->row().text(0);
        return text ? *text : "not text";
    }

    std::vector<fs::path> copies_now() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(folder.path())) {
            if (e.path().filename().string().starts_with("dictation.sqlite.corrupt-")) out.push_back(e.path());
        }
        return out;
    }

    quorvane::testing::TempFolder folder;
    fs::path db = folder.path() / "dictation.sqlite";
};

inline Timestamp at_ms(std::int64_t ms) { return Timestamp(std::chrono::milliseconds(ms)); }

inline NewTake take_of(std::string raw, std::string cleaned, Timestamp created_at) {
    NewTake t;
    t.created_at = created_at;
    t.raw_text = std::move(raw);
    t.cleaned_text = cleaned;
    t.delivered_text = cleaned;
    t.rules_text = cleaned;
    t.stt_model = "whisper-base";
    t.stt_backend = SttBackend::Cpu;
    t.record_ms = 1200;
    t.transcribe_ms = 300;
    t.delivery = DeliveryRecord{"inserted", std::nullopt};
    return t;
}

inline std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace quorvane::dictation::history::testing
