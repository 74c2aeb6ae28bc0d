#include "quorvane_support/strict_json.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

#include "quorvane_support/utf8.hpp"

namespace quorvane_support::json {

namespace {

// A character iterator that remembers how far the reader has got, so that a
// refusal raised from a SAX event (which carries no position) can still say
// where it happened.
class CountingIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator() = default;
    CountingIterator(const char* at, const char* start, std::size_t* reached)
        : at_(at), start_(start), reached_(reached) {}

    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        ++at_;
        if (reached_) *reached_ = static_cast<std::size_t>(at_ - start_);
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

private:
    const char* at_ = nullptr;
    const char* start_ = nullptr;
    std::size_t* reached_ = nullptr;
};

// The offset of the opening quote of the string whose closing quote sits
// just before `after`.
std::size_t opening_quote(std::string_view text, std::size_t after) {
    if (after < 2 || after > text.size()) return 0;
    for (std::size_t i = after - 1; i-- > 0;) {
        if (text[i] != '"') continue;
        std::size_t backslashes = 0;
        while (backslashes < i && text[i - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return i;
    }
    return 0;
}

// Builds the document from SAX events, refusing a key that its object holds
// already. nlohmann's own DOM parser keeps the last duplicate silently.
template <class Json>
class StrictBuilder {
public:
    using number_integer_t = typename Json::number_integer_t;
    using number_unsigned_t = typename Json::number_unsigned_t;
    using number_float_t = typename Json::number_float_t;
    using string_t = typename Json::string_t;
    using binary_t = typename Json::binary_t;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
    bool string(string_t& v) { return put(Json(std::move(v))); }
    bool binary(binary_t& v) { return put(Json::binary(std::move(v))); }

    using Sink = std::function<void(const string_t&, Json&&)>;

    StrictBuilder(const std::size_t* reached, std::size_t max_depth, const Sink* sink = nullptr)
        : reached_(reached), max_depth_(max_depth), sink_(sink) {}

    bool start_object(std::size_t) { return open(Json::object()); }

    bool key(string_t& k) {
        Frame& top = stack_.back();
        if (top.value.contains(k)) {
            duplicate_ = k;
            duplicate_end_ = *reached_;
            return false;
        }
        top.key = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) {
        error_position_ = position;
        error_text_ = ex.what();
        return false;
    }

    Json take() { return std::move(root_); }
    const std::optional<std::string>& duplicate() const { return duplicate_; }
    std::size_t duplicate_end() const { return duplicate_end_; }
    // The offset of the bracket that opened one level too many.
    const std::optional<std::size_t>& too_deep() const { return too_deep_; }
    std::size_t error_position() const { return error_position_; }
    const std::string& error_text() const { return error_text_; }

private:
    struct Frame {
        Json value;
        std::optional<string_t> key;
    };

    // The event fires once the bracket has been read, so it sits one byte
    // before the position reached.
    bool open(Json container) {
        if (stack_.size() >= max_depth_) {
            too_deep_ = *reached_ == 0 ? 0 : *reached_ - 1;
            return false;
        }
        stack_.push_back(Frame{std::move(container), std::nullopt});
        return true;
    }

    bool put(Json v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return true;
        }
        Frame& top = stack_.back();
        if (sink_ != nullptr && stack_.size() == 2 && top.value.is_array() && stack_[0].value.is_object()) {
            (*sink_)(*stack_[0].key, std::move(v));
            return true;
        }
        if (top.value.is_array()) {
            top.value.push_back(std::move(v));
        } else {
            top.value[*top.key] = std::move(v);
            top.key.reset();
        }
        return true;
    }

    bool close() {
        Json done = std::move(stack_.back().value);
        stack_.pop_back();
        return put(std::move(done));
    }

    const std::size_t* reached_;
    std::size_t max_depth_;
    const Sink* sink_;
    std::vector<Frame> stack_;
    Json root_;
    std::optional<std::string> duplicate_;
    std::size_t duplicate_end_ = 0;
    std::optional<std::size_t> too_deep_;
    std::size_t error_position_ = 0;
    std::string error_text_;
};

ParseError locate(std::string_view text, std::size_t offset, std::string message) {
    if (offset > text.size()) offset = text.size();
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return ParseError{std::move(message), offset, line, column};
}

// nlohmann's message reads "[json.exception.parse_error.101] parse error at
// line 1, column 2: syntax error while parsing value - invalid literal; ...".
// Keep only the part after the position, which says what was wrong.
// The reader quotes the token it stopped in ("...; last read: 'TOKEN'"),
// which may be as long as the document: it is cut like every quoted value.
std::string describe(const std::string& what) {
    const auto colon = what.find(": ");
    std::string rest = colon == std::string::npos ? what : what.substr(colon + 2);
    const auto dash = rest.find(" - ");
    if (dash != std::string::npos) rest = rest.substr(dash + 3);
    constexpr std::string_view last_read = "last read: '";
    const auto token = rest.find(last_read);
    if (token == std::string::npos) return utf8::clip(rest, utf8::quote_limit);
    const auto start = token + last_read.size();
    std::string_view quoted = std::string_view(rest).substr(start);
    if (!quoted.empty() && quoted.back() == '\'') quoted.remove_suffix(1);
    return rest.substr(0, start) + utf8::clip(quoted, utf8::quote_limit) + "'";
}

template <class Json>
Result<Json, ParseError> parse_with(std::string_view text, std::size_t max_depth,
                                    const typename StrictBuilder<Json>::Sink* sink = nullptr) {
    std::size_t reached = 0;
    StrictBuilder<Json> builder(&reached, max_depth, sink);
    const CountingIterator first(text.data(), text.data(), &reached);
    const CountingIterator last(text.data() + text.size(), text.data(), nullptr);
    const bool ok = Json::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json, true, false);
    if (ok) return builder.take();
    if (builder.duplicate()) {
        // The key event fires just after the key's closing quote; point at
        // the key's opening quote.
        return fail(locate(
            text, opening_quote(text, builder.duplicate_end()),
            "duplicate field `" + utf8::clip(*builder.duplicate(), utf8::quote_limit) + "`"));
    }
    if (builder.too_deep()) {
        return fail(locate(text, *builder.too_deep(),
                           "nesting deeper than " + std::to_string(max_depth) + " levels"));
    }
    const std::size_t pos = builder.error_position() == 0 ? 0 : builder.error_position() - 1;
    return fail(locate(text, pos, describe(builder.error_text())));
}

}  // namespace

Result<nlohmann::json, ParseError> parse_strict(std::string_view text, std::size_t max_depth) {
    return parse_with<nlohmann::json>(text, max_depth);
}

Result<nlohmann::json, ParseError> parse_strict_members(std::string_view text, const MemberElementSink& sink,
                                                       std::size_t max_depth) {
    return parse_with<nlohmann::json>(text, max_depth, &sink);
}

Result<nlohmann::ordered_json, ParseError> parse_strict_ordered(std::string_view text,
                                                                std::size_t max_depth) {
    return parse_with<nlohmann::ordered_json>(text, max_depth);
}

std::string format_f32(float value) {
    if (!std::isfinite(value)) return "null";
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string out(buffer, r.ptr);
    // JSON readers take "1" as an integer; keep floats recognisable as such.
    if (out.find_first_of(".eE") == std::string::npos) out += ".0";
    return out;
}

}  // namespace quorvane_support::json
