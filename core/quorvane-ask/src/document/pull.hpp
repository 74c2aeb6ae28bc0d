// A pull reader over one JSON document that knows the line and column of
// every value it hands out, so that a record reader can say where a document
// went wrong. It refuses anything that is not well-formed JSON, nesting
// deeper than its limit, and anything but white space after the document.
//
// Faults are raised as `Fault` and caught by `read_document` (record.hpp),
// which turns them into a `ReadError`; no exception leaves the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvane_ask::document {

struct ReadError {
    std::string message;  // what went wrong, without the position
    std::size_t line = 1;    // 1-based
    std::size_t column = 1;  // 1-based, in bytes
    // The message followed by " at line L column C".
    std::string text() const;
};

struct Fault : std::runtime_error {
    explicit Fault(ReadError e) : std::runtime_error(e.message), error(std::move(e)) {}
    ReadError error;
};

enum class Kind { Object, Array, String, Number, Bool, Null, End };

// A number as written: the reader decides what it may stand for.
struct NumberToken {
    std::string_view text;
    bool negative = false;
    bool fraction = false;  // has a "." part
    bool exponent = false;  // has an "e" part
};

inline constexpr std::size_t max_nesting = 128;

class Pull {
public:
    explicit Pull(std::string_view text) : text_(text) {}

    // The kind of the next value, after white space (End at the end).
    Kind peek();

    std::string read_string();
    NumberToken read_number();
    bool read_bool();
    void read_null();

    // Objects: `open_object` consumes "{"; `next_key` answers false at the
    // closing "}" (consuming it), else reads the key and its ":".
    void open_object();
    bool next_key(std::string& key);
    // Where the key last read by next_key begins (its opening quote).
    std::size_t key_offset() const { return key_at_; }
    // Arrays: `open_array` consumes "["; `next_element` answers false at the
    // closing "]" (consuming it), else leaves the reader before the element.
    void open_array();
    bool next_element();

    // Reads and drops one value of any kind.
    void skip_value();
    // Only white space may follow the document.
    void finish();

    // A fault at the current position (after white space).
    [[noreturn]] void fail_here(std::string message);
    // A fault at a remembered position.
    [[noreturn]] void fail_at(std::size_t offset, std::string message) const;
    std::size_t offset() const { return at_; }
    // The offset of the next value, after white space.
    std::size_t value_offset();

private:
    void skip_space();
    void enter();
    [[noreturn]] void unexpected(std::string_view what);

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t depth_ = 0;
    std::size_t key_at_ = 0;
    // Per open container: whether an element or key was read already, so the
    // next one must follow a comma. Bit i is level i (levels beyond 128 are
    // refused before they are recorded).
    bool seen_[max_nesting + 1] = {};
};

// A short description of a value for an "invalid type" fault, in the words
// the faults use: `string "abc"`, `integer `5``, `floating point `2.0``...
std::string describe_next(Pull& pull);

}  // namespace quorvane_ask::document
