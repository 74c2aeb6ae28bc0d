// The dominant writing system of a text.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvane_ask::search::script {

class Script {
public:
    // In this order: an equal count goes to the earlier script.
    enum Value : std::uint8_t {
        Latin,
        Greek,
        Cyrillic,
        Arabic,
        Devanagari,
        Myanmar,
        Thai,
        Han,
        Kana,
        Hangul,
        Other
    };

    constexpr Script(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Any hiragana or katakana makes the text Kana; otherwise the script
    // with the most letters wins. A text without letters is Other.
    static Script dominant(std::string_view text);

private:
    Value value_;
};

}  // namespace quorvane_ask::search::script
