/*
 * Turns what the page sends into log records, letting texts through only after they are checked or
 * scrubbed. An error gets error level, three tokens and a scrubbed message. An event must first
 * pass the area and name checks; then its fields are filtered, sorted and capped before the record
 * is built. Both give up when the writing scope is not entered, and the overloads without a log
 * forward to the installed one.
 */
#include "diag/page.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "diag/redact.hpp"

namespace quorvane::diag {

// Does no checking itself: page_word calls it only after its own tests, and another caller would
// have to test the text first.
class PageWordMaker {
public:
    static PageWord make(std::string_view text) { return PageWord(std::string(text)); }
};

namespace {

constexpr std::size_t kTokenMax = 48;
constexpr std::size_t kWordMax = 32;
constexpr std::size_t kFieldsMax = 12;
constexpr std::size_t kMessageMax = 160;

bool lower(char c) {
    return c >= 'a' && c <= 'z';
}
bool digit(char c) {
    return c >= '0' && c <= '9';
}

// An exact match is needed; other texts, "ERROR" included, are recorded at info level instead of
// being dropped.
Level level_of(std::string_view word) {
    if (word == "error") return Level::Error;
    if (word == "warn") return Level::Warn;
    return Level::Info;
}

// Halves away from zero, limited to the signed 64-bit range.
std::int64_t rounded(double v) {
    const double r = std::round(v);
    // Written as a negation so that NaN, which fails this comparison too, ends here and never
    // reaches the cast, where it would be undefined.
    if (!(r > static_cast<double>(std::numeric_limits<std::int64_t>::min()))) {
        return std::numeric_limits<std::int64_t>::min();
    }
    // The largest int64 becomes 2^63 as a double, one above the real limit, so equality must be
    // caught too before the cast.
    if (r >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(r);
}

std::optional<Value> field_value(const nlohmann::json& v) {
    if (v.is_string()) return Value::redacted(page_token(v.get_ref<const std::string&>()));
    if (v.is_boolean()) return Value::flag(v.get<bool>());
    // Must come before the integer test, which also accepts unsigned numbers: one above the signed
    // range would otherwise turn negative.
    if (v.is_number_unsigned()) return Value::count(v.get<std::uint64_t>());
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n >= 0) return Value::count(static_cast<std::uint64_t>(n));
        return Value::signed_(n);
    }
    if (v.is_number_float()) return Value::signed_(rounded(v.get<double>()));
    return std::nullopt;
}

struct Kept {
    PageWord key;
    Value value;
};

std::vector<Kept> kept_fields(const nlohmann::json* fields) {
    std::vector<Kept> kept;
    if (fields == nullptr || !fields->is_object()) return kept;
    std::vector<const std::string*> keys;
    for (auto it = fields->begin(); it != fields->end(); ++it) keys.push_back(&it.key());
    std::sort(keys.begin(), keys.end(),
              [](const std::string* a, const std::string* b) { return *a < *b; });
    for (const std::string* key : keys) {
        // Counts accepted fields only: of 15 keys with 3 bad ones, the other 12 are all kept.
        if (kept.size() == kFieldsMax) break;
        auto word = page_word(*key);
        if (!word) continue;
        auto value = field_value((*fields)[*key]);
        if (!value) continue;
        kept.push_back(Kept{std::move(*word), std::move(*value)});
    }
    return kept;
}

}  // namespace

std::string page_token(std::string_view text) {
    if (text.empty() || text.size() > kTokenMax) return "?";
    for (char c : text) {
        const bool ok = lower(c) || (c >= 'A' && c <= 'Z') || digit(c) || c == '-' || c == '.' ||
                        c == ':' || c == '_';
        if (!ok) return "?";
    }
    return std::string(text);
}

std::optional<PageWord> page_word(std::string_view text) {
    if (text.empty() || text.size() > kWordMax || !lower(text.front())) return std::nullopt;
    for (char c : text) {
        if (!lower(c) && !digit(c) && c != '_') return std::nullopt;
    }
    return PageWordMaker::make(text);
}

void page_error(Log& log, std::string_view window, std::string_view name, std::string_view at,
                std::string_view message) {
    WritingScope scope;
    if (!scope.entered()) return;
    // The message is scrubbed before it is cut, since a cut could split a host name so that the
    // scrubber no longer recognises it.
    const Field fields[] = {
        {"window", Value::redacted(page_token(window))},
        {"name", Value::redacted(page_token(name))},
        {"at", Value::redacted(page_token(at))},
        {"message",
         Value::redacted(redact::cut(redact::redact(message, redact::home()), kMessageMax))},
    };
    log.write(Level::Error, "webview", "error", fields);
}

void page_event(Log& log, std::string_view level, std::string_view area, std::string_view name,
                const nlohmann::json* fields) {
    // The page's area text is only compared; the record gets one of these literals.
    Word area_word = "ui";
    if (area == "webview") {
        area_word = "webview";
    } else if (area != "ui") {
        return;
    }
    auto name_word = page_word(name);
    if (!name_word) return;
    // `kept` owns the key texts the fields' Words view; it is not touched
    // again until the record is written.
    const std::vector<Kept> kept = kept_fields(fields);
    std::vector<Field> record;
    record.reserve(kept.size());
    for (const Kept& k : kept) record.push_back(Field{Word::page(k.key), k.value});
    WritingScope scope;
    if (!scope.entered()) return;
    log.write(level_of(level), area_word, Word::page(*name_word), record);
}

void page_error(std::string_view window, std::string_view name, std::string_view at,
                std::string_view message) {
    if (Log* log = installed()) page_error(*log, window, name, at, message);
}

void page_event(std::string_view level, std::string_view area, std::string_view name,
                const nlohmann::json* fields) {
    if (Log* log = installed()) page_event(*log, level, area, name, fields);
}

}  // namespace quorvane::diag
