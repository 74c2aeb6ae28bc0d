#include "dto/read.hpp"

#include <cmath>
#include <limits>

#include "quorvane_support/strict_json.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::dto::read {

namespace {

using nlohmann::json;
namespace utf8 = quorvane_support::utf8;

std::string quoted_list(const std::vector<std::string_view>& words) {
    std::string out;
    bool first = true;
    for (auto w : words) {
        if (!first) out += ", ";
        first = false;
        out += '`';
        out += w;
        out += '`';
    }
    return out;
}

// A double beyond the float range has no float value: converting it is
// undefined, so it becomes the infinity of its sign here, which the entry
// conversion then refuses as not finite.
float narrowed(double value) {
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest) return std::numeric_limits<float>::infinity();
    if (value < -largest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

}  // namespace

std::string describe(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer: return "integer `" + value.dump() + "`";
        case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case json::value_t::string:
            return "string " +
                   json(utf8::clip(value.get_ref<const std::string&>(), utf8::quote_limit))
                       .dump(-1, ' ', false, json::error_handler_t::replace);
        case json::value_t::array: return "a sequence";
        case json::value_t::object: return "a map";
        default: return "a value";
    }
}

ReadError type_error(const json& value, std::string_view expected) {
    return ReadError{"invalid type: " + describe(value) + ", expected " + std::string(expected)};
}

std::optional<ReadError> text(const json& v, std::string& out) {
    if (!v.is_string()) return type_error(v, "a string");
    out = v.get<std::string>();
    return std::nullopt;
}

std::optional<ReadError> optional_text(const json& v, std::optional<std::string>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    if (!v.is_string()) return type_error(v, "a string or null");
    out = v.get<std::string>();
    return std::nullopt;
}

std::optional<ReadError> boolean(const json& v, bool& out) {
    if (!v.is_boolean()) return type_error(v, "a boolean");
    out = v.get<bool>();
    return std::nullopt;
}

std::optional<ReadError> whole_u32(const json& v, std::uint32_t& out) {
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max()) {
            return ReadError{"invalid value: integer `" + v.dump() + "`, expected u32"};
        }
        out = static_cast<std::uint32_t>(n);
        return std::nullopt;
    }
    if (v.is_number_integer()) {
        return ReadError{"invalid value: integer `" + v.dump() + "`, expected u32"};
    }
    return type_error(v, "u32");
}

std::optional<ReadError> floats(const json& v, std::vector<float>& out) {
    if (!v.is_array()) return type_error(v, "a sequence");
    std::vector<float> values;
    values.reserve(v.size());
    for (const auto& element : v) {
        if (!element.is_number()) return type_error(element, "f32");
        values.push_back(narrowed(element.get<double>()));
    }
    out = std::move(values);
    return std::nullopt;
}

std::optional<ReadError> word(const json& v, const std::vector<std::string_view>& words,
                              std::size_t& out) {
    if (!v.is_string()) return type_error(v, "a string");
    const auto& s = v.get_ref<const std::string&>();
    std::size_t i = 0;
    for (auto w : words) {
        if (s == w) {
            out = i;
            return std::nullopt;
        }
        ++i;
    }
    return ReadError{"unknown variant `" + utf8::clip(s, utf8::quote_limit) +
                     "`, expected one of " + quoted_list(words)};
}

std::optional<ReadError> record(const json& value, std::string_view name,
                                const std::vector<Field>& fields) {
    if (!value.is_object()) return type_error(value, name);
    std::vector<bool> seen(fields.size(), false);
    for (auto it = value.begin(); it != value.end(); ++it) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key != it.key()) continue;
            // A parsed value cannot repeat a key; the text reader refuses
            // duplicates before this walk. The check keeps the rule local.
            if (seen[i]) return ReadError{"duplicate field `" + it.key() + "`"};
            seen[i] = true;
            if (auto fault = fields[i].read(it.value())) return fault;
            break;
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !seen[i]) {
            return ReadError{"missing field `" + std::string(fields[i].key) + "`"};
        }
    }
    return std::nullopt;
}

Read<json> parse_text(std::string_view text) {
    auto parsed = quorvane_support::json::parse_strict(text);
    if (!parsed) {
        const auto& e = parsed.error();
        return quorvane_support::fail(ReadError{e.message + " at line " + std::to_string(e.line) +
                                                " column " + std::to_string(e.column)});
    }
    return std::move(parsed).value();
}

std::string position_suffix(std::string_view text) {
    std::size_t line = 1, column = 0;
    for (char c : text) {
        if (c == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace quorvane::dto::read
