/*
 * Reads JSON text piece by piece as the caller asks for it, without building a tree. The cursor
 * `at_` is shared by all methods, and `depth_` with `seen_` tracks the open containers. A caller
 * opens an object or array, then calls `next_key` or `next_element` until it returns false,
 * consuming exactly one value after each true. `finish` comes last and rejects leftover text.
 * Malformed input ends in `fail_at`, which throws a `Fault` with the line and column.
 */
#include "document/pull.hpp"

#include "quorvane_support/ascii.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::document {

namespace utf8 = quorvane_support::utf8;

std::string ReadError::text() const {
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Skips just the four characters JSON allows as white space; any other kind is left for the next
// read to reject.
void Pull::skip_space() {
    while (at_ < text_.size()) {
        const char c = text_[at_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++at_;
    }
}

std::size_t Pull::value_offset() {
    skip_space();
    return at_;
}

void Pull::fail_at(std::size_t offset, std::string message) const {
    if (offset > text_.size()) offset = text_.size();
    ReadError e{std::move(message), 1, 1};
    for (std::size_t i = 0; i < offset; ++i) {
        if (text_[i] == '\n') {
            ++e.line;
            e.column = 1;
        } else {
            ++e.column;
        }
    }
    throw Fault(std::move(e));
}

// Moves past white space first, so the position reported is that of the next token.
void Pull::fail_here(std::string message) {
    skip_space();
    fail_at(at_, std::move(message));
}

// Expects white space to be skipped already; otherwise blanks at the end of the text would hide
// the EOF case.
void Pull::unexpected(std::string_view what) {
    if (at_ >= text_.size()) fail_at(at_, "EOF while parsing " + std::string(what));
    fail_at(at_, "expected " + std::string(what));
}

// Consumes white space but nothing of the value, so it can be called repeatedly. The kind comes
// from the first character alone: "txt" counts as Bool here and fails later in `read_bool`. The
// end of the text is a kind of its own, not a failure.
Kind Pull::peek() {
    skip_space();
    if (at_ >= text_.size()) return Kind::End;
    switch (text_[at_]) {
        case '{': return Kind::Object;
        case '[': return Kind::Array;
        case '"': return Kind::String;
        case 't':
        case 'f': return Kind::Bool;
        case 'n': return Kind::Null;
        default: break;
    }
    const char c = text_[at_];
    if (c == '-' || (c >= '0' && c <= '9')) return Kind::Number;
    fail_at(at_, "expected value");
}

void Pull::enter() {
    // Checked before `depth_` grows, because `depth_` indexes `seen_` and also bounds the
    // recursion of `skip_value`.
    if (depth_ >= max_nesting) fail_at(at_, "recursion limit exceeded");
    ++depth_;
    seen_[depth_] = false;
    ++at_;
}

void Pull::open_object() {
    if (peek() != Kind::Object) unexpected("an object");
    enter();
}

void Pull::open_array() {
    if (peek() != Kind::Array) unexpected("an array");
    enter();
}

// Steps to the next member and stops after its colon, or closes the object and returns false. In
// {"a":1,"b":2} the first call needs no comma, the second must find one, and the third meets the
// brace. A value the caller left unread would stand where the comma belongs and fail.
bool Pull::next_key(std::string& key) {
    skip_space();
    if (at_ < text_.size() && text_[at_] == '}') {
        ++at_;
        --depth_;
        return false;
    }
    if (seen_[depth_]) {
        if (at_ >= text_.size()) unexpected("an object");
        if (text_[at_] != ',') fail_at(at_, "expected `,` or `}`");
        ++at_;
        skip_space();
        // The closing brace was tested before the comma, so one found here can only follow a
        // comma.
        if (at_ < text_.size() && text_[at_] == '}') fail_at(at_, "trailing comma");
    }
    seen_[depth_] = true;
    if (at_ >= text_.size()) unexpected("an object");
    if (text_[at_] != '"') fail_at(at_, "key must be a string");
    // Kept before the key is read, while the cursor still stands on its opening quote.
    key_at_ = at_;
    key = read_string();
    skip_space();
    if (at_ >= text_.size()) unexpected("an object");
    if (text_[at_] != ':') fail_at(at_, "expected `:`");
    ++at_;
    return true;
}

// The array counterpart of `next_key`: on true the cursor stands at the element, which is not yet
// checked.
bool Pull::next_element() {
    skip_space();
    if (at_ < text_.size() && text_[at_] == ']') {
        ++at_;
        --depth_;
        return false;
    }
    if (seen_[depth_]) {
        if (at_ >= text_.size()) unexpected("a list");
        if (text_[at_] != ',') fail_at(at_, "expected `,` or `]`");
        ++at_;
        skip_space();
        if (at_ < text_.size() && text_[at_] == ']') fail_at(at_, "trailing comma");
    }
    seen_[depth_] = true;
    if (at_ >= text_.size()) unexpected("a list");
    return true;
}

std::string Pull::read_string() {
    if (peek() != Kind::String) unexpected("a string");
    ++at_;
    std::string out;
    auto read_hex4 = [&]() -> char32_t {
        if (at_ + 4 > text_.size()) fail_at(text_.size(), "EOF while parsing a string");
        char32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = quorvane_support::ascii::hex_value(text_[at_ + i]);
            if (h < 0) fail_at(at_ + i, "invalid escape");
            v = v * 16 + static_cast<char32_t>(h);
        }
        at_ += 4;
        return v;
    };
    while (true) {
        if (at_ >= text_.size()) fail_at(at_, "EOF while parsing a string");
        // Unsigned, because with a signed `char` the bytes of a multi-byte character would be
        // negative and fail the control character test below.
        const unsigned char c = static_cast<unsigned char>(text_[at_]);
        if (c == '"') {
            ++at_;
            break;
        }
        if (c < 0x20) fail_at(at_, "control character (\\u0000-\\u001F) found while parsing a string");
        if (c == '\\') {
            ++at_;
            if (at_ >= text_.size()) fail_at(at_, "EOF while parsing a string");
            const char e = text_[at_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    char32_t v = read_hex4();
                    if (v >= 0xD800 && v <= 0xDBFF) {
                        if (at_ + 2 > text_.size() || text_[at_] != '\\' || text_[at_ + 1] != 'u')
                            fail_at(at_, "lone leading surrogate in hex escape");
                        at_ += 2;
                        const char32_t low = read_hex4();
                        if (low < 0xDC00 || low > 0xDFFF) fail_at(at_, "lone leading surrogate in hex escape");
                        v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
                    } else if (v >= 0xDC00 && v <= 0xDFFF) {
                        fail_at(at_, "lone trailing surrogate in hex escape");
                    }
                    utf8::append(out, v);
                    break;
                }
                // The cursor is already past the escape letter, so one step back points at it.
                default: fail_at(at_ - 1, "invalid escape");
            }
            continue;
        }
        const auto d = utf8::decode(text_, at_);
        if (!d.valid) fail_at(at_, "invalid unicode code point");
        out.append(text_.substr(at_, d.length));
        at_ += d.length;
    }
    return out;
}

// Checks the spelling and keeps it as text without converting it, so range and precision are left
// to whoever uses the token.
NumberToken Pull::read_number() {
    if (peek() != Kind::Number) unexpected("a number");
    const std::size_t start = at_;
    NumberToken n;
    auto digits = [&] {
        const std::size_t from = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        // At least one digit is required wherever this is called, which rejects "-", "1." and
        // "1e+".
        if (at_ == from) fail_at(at_, "invalid number");
        return at_ - from;
    };
    if (text_[at_] == '-') {
        n.negative = true;
        ++at_;
    }
    const std::size_t int_start = at_;
    const std::size_t int_digits = digits();
    // A lone zero is fine, so "0" and "0.5" pass while "01" fails.
    if (int_digits > 1 && text_[int_start] == '0') fail_at(int_start, "invalid number");
    if (at_ < text_.size() && text_[at_] == '.') {
        n.fraction = true;
        ++at_;
        digits();
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
        n.exponent = true;
        ++at_;
        if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
        digits();
    }
    n.text = text_.substr(start, at_ - start);
    return n;
}

bool Pull::read_bool() {
    if (peek() != Kind::Bool) unexpected("a boolean");
    // Only the word itself is compared. In "truex" the "x" stays behind and fails at the next
    // separator or in `finish`.
    if (text_.substr(at_, 4) == "true") {
        at_ += 4;
        return true;
    }
    if (text_.substr(at_, 5) == "false") {
        at_ += 5;
        return false;
    }
    fail_at(at_, "expected ident");
}

void Pull::read_null() {
    if (peek() != Kind::Null) unexpected("null");
    if (text_.substr(at_, 4) != "null") fail_at(at_, "expected ident");
    at_ += 4;
}

// Reads the value in full and discards it, so a skipped value must still be well formed.
void Pull::skip_value() {
    switch (peek()) {
        case Kind::Object: {
            open_object();
            std::string key;
            while (next_key(key)) skip_value();
            return;
        }
        case Kind::Array:
            open_array();
            while (next_element()) skip_value();
            return;
        case Kind::String: (void)read_string(); return;
        case Kind::Number: (void)read_number(); return;
        case Kind::Bool: (void)read_bool(); return;
        case Kind::Null: read_null(); return;
        case Kind::End: unexpected("a value");
    }
}

void Pull::finish() {
    skip_space();
    if (at_ != text_.size()) fail_at(at_, "trailing characters");
}

// Words the next value for an error message and consumes it, so a caller that wants its position
// must take `value_offset` first. Objects and arrays are skipped before they are named, so a fault
// inside one is thrown instead.
std::string describe_next(Pull& pull) {
    switch (pull.peek()) {
        case Kind::Object: pull.skip_value(); return "map";
        case Kind::Array: pull.skip_value(); return "sequence";
        case Kind::String: {
            std::string s = pull.read_string();
            return "string \"" + utf8::clip(s, utf8::quote_limit) + "\"";
        }
        case Kind::Number: {
            const NumberToken n = pull.read_number();
            // Decided by spelling, not by value: 15 is an integer, while 1e5 and 2.0 are floating
            // point.
            const bool floating = n.fraction || n.exponent;
            return std::string(floating ? "floating point `" : "integer `") + std::string(n.text) + "`";
        }
        case Kind::Bool: return pull.read_bool() ? "boolean `true`" : "boolean `false`";
        case Kind::Null: pull.read_null(); return "null";
        case Kind::End: break;
    }
    pull.fail_here("EOF while parsing a value");
}

}  // namespace quorvane_ask::document
