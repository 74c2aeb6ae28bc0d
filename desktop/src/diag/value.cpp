/*
 * Turns typed values into the text that follows "=" in a log record. push_to picks the form from
 * the value's kind: numbers and flags are appended directly, while words and free text go through
 * push_text, which quotes them if they could blur the borders between fields. Free text is
 * redacted when the Value is made, so push_to has only quoting left to do.
 */
#include "diag/value.hpp"

#include <charconv>

#include "diag/redact.hpp"

namespace quorvane::diag {

std::string_view level_word(Level level) noexcept {
    switch (level) {
        case Level::Info: return "INFO";
        case Level::Warn: return "WARN";
        case Level::Error: return "ERROR";
    }
    // Reached only if the enum holds a number outside its three names; without it the function
    // would end with no result.
    return "INFO";
}

// The redacted copy is owned by the Value, so display_text need not outlive the call.
Value Value::error(std::string_view display_text) {
    return Value(Kind::Text, redact::redact(display_text, redact::home()));
}

namespace {

template <class N>
void push_number(std::string& line, N n) {
    // The longest 64-bit number takes 20 characters, sign included, so to_chars cannot run out of
    // room. It writes no closing zero, hence the append up to r.ptr.
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
    line.append(buffer, r.ptr);
}

bool is_bare(std::string_view text) {
    // An empty text must be quoted, or nothing would stand after the "=".
    if (text.empty()) return false;
    for (unsigned char c : text) {
        if (c < 33 || c > 126 || c == '"' || c == '=' || c == '\\') return false;
    }
    return true;
}

}  // namespace

void push_text(std::string& line, std::string_view text) {
    if (is_bare(text)) {
        line.append(text);
        return;
    }
    static constexpr char hex[] = "0123456789abcdef";
    line.push_back('"');
    for (char ch : text) {
        // Bytes of UTF-8 characters are negative where char is signed and would pass the c < 0x20
        // test below; as unsigned they are copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': line.append("\\\""); break;
            case '\\': line.append("\\\\"); break;
            case '\b': line.append("\\b"); break;
            case '\t': line.append("\\t"); break;
            case '\n': line.append("\\n"); break;
            case '\f': line.append("\\f"); break;
            case '\r': line.append("\\r"); break;
            default:
                if (c < 0x20) {
                    line.append("\\u00");
                    line.push_back(hex[c >> 4]);
                    line.push_back(hex[c & 0xF]);
                } else {
                    line.push_back(ch);
                }
        }
    }
    line.push_back('"');
}

void Value::push_to(std::string& line) const {
    // The kind must match the type held in payload_, since std::get throws on a mismatch. A Word
    // holds only a view, so its characters must outlive the Value.
    switch (kind_) {
        case Kind::Count:
        case Kind::Millis: push_number(line, std::get<std::uint64_t>(payload_)); break;
        case Kind::Signed: push_number(line, std::get<std::int64_t>(payload_)); break;
        case Kind::Flag: line.append(std::get<bool>(payload_) ? "true" : "false"); break;
        case Kind::Word: push_text(line, std::get<std::string_view>(payload_)); break;
        case Kind::Text: push_text(line, std::get<std::string>(payload_)); break;
    }
}

}  // namespace quorvane::diag
