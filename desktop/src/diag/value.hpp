// Field values of diagnostic records.
//
// A record never holds the user's text: keys, areas and names are fixed words
// compiled into the program, and a value is a number, a flag, a fixed word, or
// text that went through redaction. The constructors enforce this: `Word`
// only accepts string literals, and `Value::error` redacts what it is given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quorvane::diag {

enum class Level : std::uint8_t { Info, Warn, Error };

std::string_view level_word(Level level) noexcept;

// A fixed word written into the program. consteval keeps a runtime string
// (a note, a path, a key) from becoming one by accident.
class PageWord;

class Word {
public:
    consteval Word(const char* literal) : text_(literal) {}
    constexpr std::string_view text() const noexcept { return text_; }

    // For tables of fixed words selected at run time: the caller promises the
    // text is static program text. Used by the log itself and by panic
    // capture; keep the uses few and reviewed.
    static constexpr Word trusted(std::string_view static_text) noexcept {
        return Word(static_text, 0);
    }

    // An area, name or key the page sent that passed the page-word check.
    // The one way text from outside the program becomes a Word: the check
    // admits only short lower-case snake_case, which cannot carry what a
    // person wrote. The Word views `checked`, which must outlive it.
    static Word page(const PageWord& checked) noexcept;

private:
    constexpr Word(std::string_view text, int) : text_(text) {}
    std::string_view text_;
};

class Value {
public:
    static Value count(std::uint64_t n) { return Value(Kind::Count, n); }
    static Value signed_(std::int64_t n) { return Value(Kind::Signed, n); }
    static Value flag(bool b) { return Value(Kind::Flag, b); }
    static Value millis(std::uint64_t ms) { return Value(Kind::Millis, ms); }
    static Value word(Word w) { return Value(Kind::Word, w.text()); }

    // The display text of an error, redacted with the cached home folder.
    // This is the only way an error's text may enter a record.
    static Value error(std::string_view display_text);

    // Text that has already been reduced by one of the redaction functions.
    // Only the diagnostics module builds these.
    static Value redacted(std::string text) { return Value(Kind::Text, std::move(text)); }

    enum class Kind : std::uint8_t { Count, Signed, Flag, Millis, Word, Text };
    Kind kind() const noexcept { return kind_; }

    // Appends this value as it is written in a record line.
    void push_to(std::string& line) const;

private:
    using Payload = std::variant<std::uint64_t, std::int64_t, bool, std::string_view, std::string>;
    template <class T>
    Value(Kind k, T&& v) : kind_(k), payload_(std::forward<T>(v)) {}

    Kind kind_;
    Payload payload_;
};

// A text that passed the page-word check (see diag/page.hpp); only
// `page_word` makes one.
class PageWord {
public:
    const std::string& text() const noexcept { return text_; }

private:
    explicit PageWord(std::string text) : text_(std::move(text)) {}
    friend class PageWordMaker;
    std::string text_;
};

inline Word Word::page(const PageWord& checked) noexcept { return Word(checked.text(), 0); }

struct Field {
    Word key;
    Value value;
};

// Appends `text` as a record value: bare when it is non-empty printable ASCII
// without a quote, "=" or backslash; otherwise as a JSON string literal.
void push_text(std::string& line, std::string_view text);
inline void push_value(std::string& line, const Value& value) { value.push_to(line); }

}  // namespace quorvane::diag
