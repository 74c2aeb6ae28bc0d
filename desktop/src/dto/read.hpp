// The strict record reader shared by every data object of the command bridge.
//
// A record is a JSON object. Each listed key is read by its own rule; a key
// the record does not list is skipped whatever its value; a wrong JSON type
// (null included, unless the key allows null) fails; after the walk the first
// required key missing in declared order fails. Whole numbers are unsigned
// 32-bit. Enum words must match exactly, letter case included.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvane_support/result.hpp"

namespace quorvane::dto {

// The reader's own message ("missing field `id`", "invalid type: null,
// expected a string", ...). Where the record came from text, the message ends
// with the line and column at which reading stopped.
struct ReadError {
    std::string message;
};

template <class T>
using Read = quorvane_support::Result<T, ReadError>;

namespace read {

// The JSON type word of a value, for type errors ("null", "a string", ...).
std::string describe(const nlohmann::json& value);
ReadError type_error(const nlohmann::json& value, std::string_view expected);

// Field rules: each reads one value into its target or returns the fault.
std::optional<ReadError> text(const nlohmann::json& v, std::string& out);
std::optional<ReadError> optional_text(const nlohmann::json& v, std::optional<std::string>& out);
std::optional<ReadError> boolean(const nlohmann::json& v, bool& out);
std::optional<ReadError> whole_u32(const nlohmann::json& v, std::uint32_t& out);
std::optional<ReadError> floats(const nlohmann::json& v, std::vector<float>& out);

// An enum word: one of `words`, exactly; gives its position in the list.
std::optional<ReadError> word(const nlohmann::json& v, const std::vector<std::string_view>& words,
                              std::size_t& out);

// One listed key of a record.
struct Field {
    std::string_view key;
    bool required;
    std::function<std::optional<ReadError>(const nlohmann::json&)> read;
};

// Walks `value` as the record `name` ("struct EntryDto") with these fields.
std::optional<ReadError> record(const nlohmann::json& value, std::string_view name,
                                const std::vector<Field>& fields);

// Parses text strictly (duplicate keys refused) and hands the value to
// `reader`; every error gains " at line L column C".
template <class T, class F>
Read<T> from_text(std::string_view text, F&& reader);

// Implemented in read.cpp for the text front half.
Read<nlohmann::json> parse_text(std::string_view text);
std::string position_suffix(std::string_view text);

}  // namespace read

template <class T, class F>
Read<T> read::from_text(std::string_view text, F&& reader) {
    auto parsed = parse_text(text);
    if (!parsed) return quorvane_support::fail(std::move(parsed).error());
    auto result = reader(*parsed);
    if (!result) {
        // Reading the value stops at the end of the text, where the reader
        // would have stopped too.
        return quorvane_support::fail(ReadError{result.error().message + position_suffix(text)});
    }
    return result;
}

}  // namespace quorvane::dto
