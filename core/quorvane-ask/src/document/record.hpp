// Typed records read from the ask documents by descriptors.
//
// A record type R is described by a specialisation of `Shape<R>`: its name
// in faults ("struct R"), whether it is strict (an undeclared key fails) or
// lenient (an undeclared key is skipped with its value), and its fields in
// declaration order. Declaration order is the order of the array form of the
// record and decides which missing field a fault names.
//
// The value types a field may have, and how each reads:
//   std::string                       text
//   bool                              a JSON boolean
//   std::uint64_t, std::uint32_t      a non-negative integer: no sign, no
//                                     fraction, no exponent, within range
//   std::int32_t, std::int64_t        an integer within range
//   double                            any number, integers included
//   std::vector<T>                    a list, in document order
//   std::set<std::string>             a set: byte-sorted, repeats merged
//   std::map<std::string, T>          a map keyed by text: byte-ordered, a
//                                     repeated key keeps its later value
//   std::pair<A, B>                   an array of exactly two values
//   std::optional<T>                  absent or null means none
//   a described record                an object, or an array of its fields
//   a type with a ValueReader         whatever its reader accepts
#pragma once

#include <array>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "document/pull.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane_ask::document {

enum class Presence { Required, Optional, Defaulted };

template <class R, class M>
struct Field {
    std::string_view key;
    M R::*member;
    Presence presence;
};

// A field that must be present.
template <class R, class M>
constexpr Field<R, M> required(std::string_view key, M R::*member) {
    return {key, member, Presence::Required};
}
// A field that may be absent or null (its member is a std::optional).
template <class R, class M>
constexpr Field<R, M> optional(std::string_view key, M R::*member) {
    return {key, member, Presence::Optional};
}
// A field that keeps the member's initial value when absent.
template <class R, class M>
constexpr Field<R, M> defaulted(std::string_view key, M R::*member) {
    return {key, member, Presence::Defaulted};
}

enum class Strictness { Lenient, Strict };

template <class R>
struct Shape;  // specialised per record: name, strictness, fields

// A value type that is no record and reads by rules of its own (one
// character, a text or a plural pair...): specialise with a static
// `T read(Pull&)` that consumes exactly one value or fails.
template <class T>
struct ValueReader;

template <class T>
concept ReadsItself = requires(Pull& pull) {
    { ValueReader<T>::read(pull) } -> std::same_as<T>;
};

template <class T>
concept Described = requires {
    Shape<T>::name;
    Shape<T>::strictness;
    Shape<T>::fields;
};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<std::map<std::string, T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};

// Fails with "invalid type: <what was there>, expected <expected>" at the
// value about to be read.
[[noreturn]] void invalid_type(Pull& pull, std::string_view expected);
[[noreturn]] void invalid_length(Pull& pull, std::size_t at, std::size_t length,
                                 std::string_view expected);
std::string elements_phrase(std::string_view name, std::size_t count);
std::string one_of(const std::string_view* keys, std::size_t count);

std::uint64_t read_unsigned(Pull& pull, std::uint64_t max, std::string_view expected);
std::int64_t read_signed(Pull& pull, std::int64_t min, std::int64_t max,
                         std::string_view expected);
double read_double(Pull& pull);

template <class T>
void read_into(Pull& pull, T& out);

template <class T>
std::string_view integer_name() {
    if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    else return "i64";
}

template <class R>
struct RecordReader {
    static constexpr auto& fields = Shape<R>::fields;
    static constexpr std::size_t count = std::tuple_size_v<std::decay_t<decltype(Shape<R>::fields)>>;

    static constexpr std::array<std::string_view, count> keys() {
        return std::apply([](const auto&... f) { return std::array<std::string_view, count>{f.key...}; },
                          fields);
    }

    static std::string name() { return "struct " + std::string(Shape<R>::name); }

    template <std::size_t... I>
    static void read_field(Pull& pull, R& out, std::size_t index, std::index_sequence<I...>) {
        (void)((index == I ? (read_into(pull, out.*(std::get<I>(fields).member)), true) : false) || ...);
    }

    template <std::size_t... I>
    static Presence presence_of(std::size_t index, std::index_sequence<I...>) {
        Presence p = Presence::Required;
        (void)((index == I ? (p = std::get<I>(fields).presence, true) : false) || ...);
        return p;
    }

    static R read(Pull& pull) {
        const auto kind = pull.peek();
        if (kind == Kind::Object) return read_object(pull);
        if (kind == Kind::Array) return read_array(pull);
        invalid_type(pull, name());
    }

    static R read_object(Pull& pull) {
        static constexpr auto names = keys();
        R out{};
        std::array<bool, count> seen{};
        pull.open_object();
        std::string key;
        while (true) {
            if (!pull.next_key(key)) break;
            const std::size_t key_at = pull.key_offset();
            std::size_t index = count;
            for (std::size_t i = 0; i < count; ++i) {
                if (names[i] == key) {
                    index = i;
                    break;
                }
            }
            if (index == count) {
                if constexpr (Shape<R>::strictness == Strictness::Strict) {
                    pull.fail_at(key_at, "unknown field `" + key + "`, " + one_of(names.data(), count));
                }
                pull.skip_value();
                continue;
            }
            if (seen[index]) pull.fail_at(key_at, "duplicate field `" + key + "`");
            seen[index] = true;
            read_field(pull, out, index, std::make_index_sequence<count>{});
        }
        // The closing brace was the last byte read.
        const std::size_t close_at = pull.offset() - 1;
        for (std::size_t i = 0; i < count; ++i) {
            if (!seen[i] && presence_of(i, std::make_index_sequence<count>{}) == Presence::Required) {
                pull.fail_at(close_at, "missing field `" + std::string(names[i]) + "`");
            }
        }
        return out;
    }

    static R read_array(Pull& pull) {
        R out{};
        const std::size_t open_at = pull.value_offset();
        pull.open_array();
        std::size_t n = 0;
        while (pull.next_element()) {
            if (n < count) {
                read_field(pull, out, n, std::make_index_sequence<count>{});
            } else {
                pull.skip_value();
            }
            ++n;
        }
        bool short_ok = n <= count;
        for (std::size_t i = n; i < count && short_ok; ++i) {
            if (presence_of(i, std::make_index_sequence<count>{}) == Presence::Required) short_ok = false;
        }
        if (!short_ok) invalid_length(pull, open_at, n, elements_phrase(Shape<R>::name, count));
        return out;
    }
};

template <class T>
void read_into(Pull& pull, T& out) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (pull.peek() != Kind::String) invalid_type(pull, "a string");
        out = pull.read_string();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (pull.peek() != Kind::Bool) invalid_type(pull, "a boolean");
        out = pull.read_bool();
    } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::uint32_t>) {
        out = static_cast<T>(read_unsigned(pull, std::numeric_limits<T>::max(), integer_name<T>()));
    } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) {
        out = static_cast<T>(read_signed(pull, std::numeric_limits<T>::min(),
                                         std::numeric_limits<T>::max(), integer_name<T>()));
    } else if constexpr (std::is_same_v<T, double>) {
        out = read_double(pull);
    } else if constexpr (std::is_same_v<T, std::set<std::string>>) {
        if (pull.peek() != Kind::Array) invalid_type(pull, "a sequence");
        out.clear();
        pull.open_array();
        while (pull.next_element()) {
            std::string item;
            read_into(pull, item);
            out.insert(std::move(item));
        }
    } else if constexpr (IsVector<T>::value) {
        if (pull.peek() != Kind::Array) invalid_type(pull, "a sequence");
        out.clear();
        pull.open_array();
        while (pull.next_element()) {
            typename T::value_type item{};
            read_into(pull, item);
            out.push_back(std::move(item));
        }
    } else if constexpr (IsMap<T>::value) {
        if (pull.peek() != Kind::Object) invalid_type(pull, "a map");
        out.clear();
        pull.open_object();
        std::string key;
        while (pull.next_key(key)) {
            typename T::mapped_type item{};
            read_into(pull, item);
            out.insert_or_assign(key, std::move(item));
        }
    } else if constexpr (IsOptional<T>::value) {
        if (pull.peek() == Kind::Null) {
            pull.read_null();
            out.reset();
        } else {
            typename T::value_type item{};
            read_into(pull, item);
            out = std::move(item);
        }
    } else if constexpr (IsPair<T>::value) {
        if (pull.peek() != Kind::Array) invalid_type(pull, "a tuple of size 2");
        const std::size_t open_at = pull.value_offset();
        pull.open_array();
        std::size_t n = 0;
        while (pull.next_element()) {
            if (n == 0) read_into(pull, out.first);
            else if (n == 1) read_into(pull, out.second);
            else pull.skip_value();
            ++n;
        }
        if (n != 2) invalid_length(pull, open_at, n, "a tuple of size 2");
    } else if constexpr (ReadsItself<T>) {
        out = ValueReader<T>::read(pull);
    } else {
        static_assert(Described<T>, "a field type the reader does not know");
        out = RecordReader<T>::read(pull);
    }
}

// Reads a whole document as record R: the first fault, or the record.
template <class R>
quorvane_support::Result<R, ReadError> read_document(std::string_view text) {
    try {
        Pull pull(text);
        R out{};
        read_into(pull, out);
        pull.finish();
        return out;
    } catch (const Fault& f) {
        return quorvane_support::fail(f.error);
    }
}

}  // namespace quorvane_ask::document

// Declares Shape<Type>: QV_RECORD_SHAPE(planner::periods::DayStem, "DayStem", Lenient,
// required("word", &R::word), ...). Fields name members through R.
// Type is named from inside quorvane_ask::document (planner::Phrases).
#define QV_RECORD_SHAPE(Type, Name, Strict, ...)                     \
    namespace quorvane_ask::document {                               \
    template <>                                                      \
    struct Shape<Type> {                                             \
        using R = Type;                                              \
        static constexpr std::string_view name = Name;               \
        static constexpr Strictness strictness = Strictness::Strict; \
        static constexpr auto fields = std::make_tuple(__VA_ARGS__); \
    };                                                               \
    }
