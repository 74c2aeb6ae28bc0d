/*
 * Gives storage errors their text and their SQLite code. A StorageError holds one of several
 * alternatives in `detail`, and to_string visits it with Describe, which needs an overload for
 * each: a new alternative does not compile until it has one.
 */
#include "quorvane_storage/error.hpp"

#include <sqlite3.h>

namespace quorvane_storage {

const char* value_type_name(ValueType type) noexcept {
    switch (type) {
        case ValueType::Null: return "Null";
        case ValueType::Integer: return "Integer";
        case ValueType::Real: return "Real";
        case ValueType::Text: return "Text";
        case ValueType::Blob: return "Blob";
    }
    // Reached only by a value that is none of the enumerators.
    return "Null";
}

// Errors that did not come from SQLite give 0, which is also SQLITE_OK, so a 0 here does not mean
// that nothing failed.
int StorageError::sqlite_code() const noexcept {
    const auto* failure = get_if<SqliteFailure>();
    return failure ? failure->extended_code : 0;
}

StorageError StorageError::sqlite(int extended_code, std::optional<std::string> message) {
    return SqliteFailure{extended_code, std::move(message)};
}

namespace {

struct Describe {
    std::string operator()(const SqliteFailure& f) const {
        // Without a message of its own the failure takes SQLite's general text for the code: 5
        // gives "database is locked (code 5)".
        std::string out = f.message ? *f.message : std::string(sqlite3_errstr(f.extended_code));
        out += " (code " + std::to_string(f.extended_code) + ")";
        return out;
    }
    std::string operator()(const InvalidColumnType& f) const {
        return "invalid column type " + std::string(value_type_name(f.stored)) + " at index " +
               std::to_string(f.index) + ", name: " + f.name;
    }
    std::string operator()(const ConversionFailure& f) const {
        return "conversion error from type " + std::string(value_type_name(f.stored)) +
               " at index " + std::to_string(f.index) + ": " + f.message;
    }
    std::string operator()(const NoRows&) const { return "query returned no rows"; }
    std::string operator()(const ParameterCountMismatch& f) const {
        return "wrong number of parameters: " + std::to_string(f.given) + " given, " +
               std::to_string(f.expected) + " expected";
    }
    std::string operator()(const InvalidColumnIndex& f) const {
        return "invalid column index: " + std::to_string(f.index);
    }
};

}  // namespace

std::string StorageError::to_string() const { return std::visit(Describe{}, detail); }

}  // namespace quorvane_storage
