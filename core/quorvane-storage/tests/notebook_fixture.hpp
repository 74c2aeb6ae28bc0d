// A prepared in-memory notebook and small builders shared by the storage
// tests of entries, categories and the trash.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/setup.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::testing {

// The number fills the last twelve places with leading zeros, so id(8) ends in 000000000008 and
// ids of positive numbers sort as text in number order. The 36 characters and the terminator
// exactly fill the buffer.
inline domain::Uuid id(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *domain::Uuid::parse(text);
}

// 2026-07-11 09:30:05 UTC plus `ms`.
inline domain::Timestamp at_ms(std::int64_t ms) {
    using namespace std::chrono;
    return domain::Timestamp(microseconds(1'783'762'205'000'000LL + ms * 1000));
}

inline std::int64_t epoch_ms(domain::Timestamp at) {
    using namespace std::chrono;
    // Floor goes down on both sides of the epoch, where a plain cast would go towards zero;
    // epoch_ms(at_ms(5)) is 1783762205005.
    return floor<milliseconds>(at).time_since_epoch().count();
}

inline repository::Entry note(int n, std::string text, std::int64_t ms = 0) {
    return repository::Entry::make(id(n), std::move(text), at_ms(ms));
}

class Notebook : public ::testing::Test {
protected:
    // A fixture that overrides this must call it before using conn(), since conn_ is empty until
    // the open succeeds.
    void SetUp() override {
        auto opened = Connection::open_in_memory();
        ASSERT_TRUE(opened) << opened.error().to_string();
        conn_.emplace(std::move(*opened));
        auto prepared = setup::prepare(*conn_, setup::Role::Writer, categories::register_collation);
        ASSERT_TRUE(prepared) << prepared.error().to_string();
    }

    Connection& conn() { return *conn_; }

    void exec(const std::string& sql) {
        auto done = conn().execute_batch(sql);
        ASSERT_TRUE(done) << sql << ": " << done.error().to_string();
    }

    // The single integer a query answers.
    std::int64_t integer(const std::string& sql) {
        auto stmt = Statement::prepare(conn(), sql);
        EXPECT_TRUE(stmt) << sql;
        if (!stmt) return -1;
        auto row = stmt->step();
        EXPECT_TRUE(row && *row) << sql;
        if (!row || !*row) return -1;
        // A first column that yields no integer also gives -1, but unlike the two exits above it
        // records no failure.
        return stmt->row().integer(0).value_or(-1);
    }

    template <class T>
    static T ok(StorageResult<T> result) {
        EXPECT_TRUE(result) << result.error().to_string();
        // With no value to hand back, the exception ends the test; the void overload below records
        // the failure and lets the test go on.
        if (!result) throw std::runtime_error(result.error().to_string());
        return std::move(result).value();
    }

    static void ok(StorageResult<void> result) {
        EXPECT_TRUE(result) << result.error().to_string();
    }

private:
    std::optional<Connection> conn_;
};

}  // namespace quorvane_storage::testing
