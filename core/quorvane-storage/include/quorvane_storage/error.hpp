// The error every storage operation returns: what failed in the SQLite layer
// or in reading a column of a result row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quorvane_storage {

// The storage class a column value actually holds (SQLite's fundamental types).
enum class ValueType { Null, Integer, Real, Text, Blob };

const char* value_type_name(ValueType type) noexcept;

// A failed SQLite call, while preparing or while running a statement.
struct SqliteFailure {
    int extended_code = 0;               // the extended result code; primary() masks it
    std::optional<std::string> message;  // SQLite's message, when it gave one

    int primary() const noexcept { return extended_code & 0xff; }
};

// A column read as one storage class held another (NULL in a required column
// included).
struct InvalidColumnType {
    int index = 0;
    std::string name;
    ValueType stored = ValueType::Null;
};

// The column held the right storage class but its value did not convert.
struct ConversionFailure {
    int index = 0;
    ValueType stored = ValueType::Null;
    std::string message;
};

// A statement that must return a row returned none.
struct NoRows {};

// The number of values bound differs from the statement's parameter count.
struct ParameterCountMismatch {
    int given = 0;
    int expected = 0;
};

// A column index beyond the row's width.
struct InvalidColumnIndex {
    int index = 0;
};

struct StorageError {
    using Detail = std::variant<SqliteFailure, InvalidColumnType, ConversionFailure, NoRows,
                                ParameterCountMismatch, InvalidColumnIndex>;
    Detail detail;

    StorageError(SqliteFailure f) : detail(std::move(f)) {}
    StorageError(InvalidColumnType f) : detail(std::move(f)) {}
    StorageError(ConversionFailure f) : detail(std::move(f)) {}
    StorageError(NoRows f) : detail(f) {}
    StorageError(ParameterCountMismatch f) : detail(f) {}
    StorageError(InvalidColumnIndex f) : detail(f) {}

    template <class T>
    bool is() const noexcept { return std::holds_alternative<T>(detail); }
    template <class T>
    const T* get_if() const noexcept { return std::get_if<T>(&detail); }

    // The extended SQLite result code for an SQLite failure, else 0.
    int sqlite_code() const noexcept;

    // A one-line description that keeps every field (the command layer shows it).
    std::string to_string() const;

    // An SQLite failure with the given code and message.
    static StorageError sqlite(int extended_code, std::optional<std::string> message);
};

}  // namespace quorvane_storage
