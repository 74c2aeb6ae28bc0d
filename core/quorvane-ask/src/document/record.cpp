/*
 * Builds the fault messages and parses the numbers for the record templates, in code that does not
 * depend on a record type. The integer readers check the kind, remember the offset, take the token
 * and only then judge it, so a refused number is reported where it starts rather than where the
 * reader stopped.
 */
#include "document/record.hpp"

namespace quorvane_ask::document {

void invalid_type(Pull& pull, std::string_view expected) {
    // The offset is taken before describe_next runs, since that call may move the reader past the
    // value.
    const std::size_t at = pull.value_offset();
    const std::string found = describe_next(pull);
    pull.fail_at(at, "invalid type: " + found + ", expected " + std::string(expected));
}

// Callers pass the offset of the opening bracket, because the length is known only once the
// closing one has been read. A pair holding 3 values gives "invalid length 3, expected a tuple of
// size 2".
void invalid_length(Pull& pull, std::size_t at, std::size_t length, std::string_view expected) {
    pull.fail_at(at, "invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

std::string elements_phrase(std::string_view name, std::size_t count) {
    return "struct " + std::string(name) + " with " + std::to_string(count) +
           (count == 1 ? " element" : " elements");
}

std::string one_of(const std::string_view* keys, std::size_t count) {
    // With no keys the pointer is never read. One key gives "expected `a`", two give "expected one
    // of `a`, `b`".
    if (count == 0) return "there are no fields";
    std::string out = count == 1 ? "expected " : "expected one of ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ", ";
        out += "`" + std::string(keys[i]) + "`";
    }
    return out;
}

namespace {

[[noreturn]] void not_an_integer(Pull& pull, std::string_view expected) {
    invalid_type(pull, expected);
}

}  // namespace

std::uint64_t read_unsigned(Pull& pull, std::uint64_t max, std::string_view expected) {
    if (pull.peek() != Kind::Number) not_an_integer(pull, expected);
    const std::size_t at = pull.value_offset();
    const NumberToken n = pull.read_number();
    // Judged by spelling, not by value: 1.0 and 1e3 are refused although both are whole.
    if (n.fraction || n.exponent) {
        pull.fail_at(at, "invalid type: floating point `" + std::string(n.text) + "`, expected " +
                             std::string(expected));
    }
    if (n.negative) {
        pull.fail_at(at, "invalid value: integer `" + std::string(n.text) + "`, expected " +
                             std::string(expected));
    }
    std::uint64_t v = 0;
    const auto r = std::from_chars(n.text.data(), n.text.data() + n.text.size(), v);
    // from_chars itself reports numbers beyond 64 bits; narrower types rest on the last test. With
    // a u32 maximum of 4294967295, the text 4294967296 parses but is refused.
    if (r.ec != std::errc{} || r.ptr != n.text.data() + n.text.size() || v > max) {
        pull.fail_at(at, "invalid value: integer `" + std::string(n.text) + "`, expected " +
                             std::string(expected));
    }
    return v;
}

std::int64_t read_signed(Pull& pull, std::int64_t min, std::int64_t max, std::string_view expected) {
    if (pull.peek() != Kind::Number) not_an_integer(pull, expected);
    const std::size_t at = pull.value_offset();
    const NumberToken n = pull.read_number();
    if (n.fraction || n.exponent) {
        pull.fail_at(at, "invalid type: floating point `" + std::string(n.text) + "`, expected " +
                             std::string(expected));
    }
    std::int64_t v = 0;
    // For a signed type from_chars accepts the leading minus, so no separate sign check is needed.
    // For an i32, -2147483649 still fits v and is refused by v < min.
    const auto r = std::from_chars(n.text.data(), n.text.data() + n.text.size(), v);
    if (r.ec != std::errc{} || r.ptr != n.text.data() + n.text.size() || v < min || v > max) {
        pull.fail_at(at, "invalid value: integer `" + std::string(n.text) + "`, expected " +
                             std::string(expected));
    }
    return v;
}

double read_double(Pull& pull) {
    if (pull.peek() != Kind::Number) invalid_type(pull, "f64");
    const NumberToken n = pull.read_number();
    double v = 0;
    // from_chars takes no sign of its own and is independent of the locale.
    const char* first = n.text.data() + (n.negative ? 1 : 0);
    std::from_chars(first, n.text.data() + n.text.size(), v);
    // The sign is put back on the parsed magnitude: -2.5 is parsed as 2.5 and then negated, and -0
    // yields negative zero.
    return n.negative ? -v : v;
}

}  // namespace quorvane_ask::document
