// Decoding one argument value into a parameter type. Specialise ArgDecode<T>
// (a static `decode(const nlohmann::json&) -> Result<T, std::string>`) for a
// record type, or pass a reader to Invocation::arg_with. The error text is
// the reader's description of the mismatch.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvane_support/result.hpp"

namespace quorvane::dispatch {

// "a string", "an integer", ... and what the value actually was.
std::string json_type_word(const nlohmann::json& value);
std::string mismatch(const nlohmann::json& value, std::string_view expected);

template <class T, class = void>
struct ArgDecode;

template <>
struct ArgDecode<nlohmann::json> {
    static quorvane_support::Result<nlohmann::json, std::string> decode(const nlohmann::json& v) {
        return v;
    }
};

template <>
struct ArgDecode<std::string> {
    static quorvane_support::Result<std::string, std::string> decode(const nlohmann::json& v) {
        if (!v.is_string()) return quorvane_support::fail(mismatch(v, "a string"));
        return v.get<std::string>();
    }
};

template <>
struct ArgDecode<bool> {
    static quorvane_support::Result<bool, std::string> decode(const nlohmann::json& v) {
        if (!v.is_boolean()) return quorvane_support::fail(mismatch(v, "a boolean"));
        return v.get<bool>();
    }
};

template <class T>
struct ArgDecode<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static quorvane_support::Result<T, std::string> decode(const nlohmann::json& v) {
        if (v.is_number_unsigned()) {
            auto n = v.get<std::uint64_t>();
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(n);
        } else if (v.is_number_integer()) {
            auto n = v.get<std::int64_t>();
            if constexpr (std::is_signed_v<T>) {
                if (n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max())
                    return static_cast<T>(n);
            } else if (n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<T>::max()) {
                return static_cast<T>(n);
            }
        } else {
            return quorvane_support::fail(mismatch(v, "an integer"));
        }
        return quorvane_support::fail("invalid value: integer `" + v.dump() +
                                      "`, expected an integer in range");
    }
};

template <class T>
struct ArgDecode<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static quorvane_support::Result<T, std::string> decode(const nlohmann::json& v) {
        if (!v.is_number()) return quorvane_support::fail(mismatch(v, "a number"));
        return static_cast<T>(v.get<double>());
    }
};

template <class T>
struct ArgDecode<std::vector<T>> {
    static quorvane_support::Result<std::vector<T>, std::string> decode(const nlohmann::json& v) {
        if (!v.is_array()) return quorvane_support::fail(mismatch(v, "a sequence"));
        std::vector<T> out;
        out.reserve(v.size());
        for (const auto& item : v) {
            auto one = ArgDecode<T>::decode(item);
            if (!one) return quorvane_support::fail(std::move(one).error());
            out.push_back(std::move(one).value());
        }
        return out;
    }
};

}  // namespace quorvane::dispatch
