/*
 * Builds the log records of a take and the small conversions behind them. last_word and
 * Timings::fields turn a stage or a set of measurements into a field list, and log_last_word and
 * Timings::write send those lists to the log. Strings from outside the code pass through token,
 * and the word count is reduced to a range, so the take's text stays out of the log.
 */
#include "dictation/pipeline/records.hpp"

#include <cmath>
#include <limits>

#include "diag/log.hpp"
#include "diag/page.hpp"
#include "dictation/rules/unicode.hpp"

namespace quorvane::dictation::pipeline {

namespace {

diag::Value token(std::string_view text) {
    return diag::Value::redacted(diag::page_token(text));
}

}  // namespace

// The delivery's words are read from its JSON form, so the log uses the same ones as the state
// event. A delivery without a reason is logged as "none".
std::optional<LastWord> last_word(std::uint64_t take, const Stage& stage) {
    LastWord out;
    out.fields.push_back({"take", diag::Value::count(take)});
    switch (stage.kind) {
        case Stage::Kind::Done: {
            const auto delivery = stage.delivery.to_json();
            out.fields.push_back({"outcome", diag::Value::word("done")});
            out.fields.push_back({"delivery", token(delivery.at("kind").get<std::string>())});
            out.fields.push_back({"reason", token(delivery.contains("reason")
                                                      ? delivery.at("reason").get<std::string>()
                                                      : "none")});
            out.fields.push_back({"kept", diag::Value::flag(stage.kept)});
            return out;
        }
        case Stage::Kind::Error:
            out.level = diag::Level::Warn;
            out.fields.push_back({"outcome", diag::Value::word("error")});
            out.fields.push_back({"kind", token(stage.error_kind)});
            return out;
        case Stage::Kind::Cancelled:
            out.fields.push_back({"outcome", diag::Value::word("cancelled")});
            return out;
        default:
            return std::nullopt;
    }
}

void log_last_word(std::uint64_t take, const Stage& stage) {
    if (auto word = last_word(take, stage))
        diag::write(word->level, "dictation", "take", word->fields);
}

// A kind or reason that is missing or not a string leaves that field of the result at its default.
history::DeliveryRecord record(const deliver::Delivery& delivery) {
    const auto wire = delivery.to_json();
    history::DeliveryRecord out;
    if (auto kind = wire.find("kind"); kind != wire.end() && kind->is_string())
        out.kind = kind->get<std::string>();
    if (auto reason = wire.find("reason"); reason != wire.end() && reason->is_string())
        out.reason = reason->get<std::string>();
    return out;
}

std::uint32_t saturated_ms(double ms) noexcept {
    constexpr double most = std::numeric_limits<std::uint32_t>::max();
    // Written as a negated comparison so that NaN also gives 0, along with zero and negative
    // values.
    if (!(ms > 0)) return 0;
    // Must come before the cast, because converting a double beyond the integer's range is
    // undefined behaviour.
    if (ms >= most) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(ms);
}

// Rounds before saturated_ms cuts the fraction: 1.2346 s is 1234.6 ms and gives 1235, not 1234.
std::uint32_t record_ms_of(double seconds) noexcept {
    return saturated_ms(std::round(seconds * 1000.0));
}

std::uint64_t count_words(std::string_view text) noexcept {
    std::uint64_t words = 0;
    bool inside = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto scalar = rules::unicode::scalar_at(text, at);
        const bool space = rules::unicode::is_white_space(scalar.value);
        // Counts a word at its first character, when the one before was white space or the text
        // has just begun: "a  b" gives 2, and the double space adds nothing.
        if (!space && !inside) ++words;
        inside = !space;
        // Steps by whole characters, not bytes, so a multi-byte white space also separates words.
        at += scalar.length;
    }
    return words;
}

// Upper bounds are inclusive: 200 falls in "51-200" and 201 is the first count in "200+".
std::string_view words_bucket(std::uint64_t words) noexcept {
    if (words == 0) return "0";
    if (words <= 5) return "1-5";
    if (words <= 20) return "6-20";
    if (words <= 50) return "21-50";
    if (words <= 200) return "51-200";
    return "200+";
}

std::vector<diag::Field> Timings::fields() const {
    std::vector<diag::Field> out;
    // Without a timed transcription there is no record at all, whatever else was measured.
    if (!transcribe_ms) return out;
    out.push_back({"take", diag::Value::count(take)});
    out.push_back({"record_ms", diag::Value::count(record_ms)});
    out.push_back({"transcribe_ms", diag::Value::count(*transcribe_ms)});
    if (cleanup_ms) out.push_back({"cleanup_ms", diag::Value::count(*cleanup_ms)});
    if (deliver_ms) out.push_back({"deliver_ms", diag::Value::count(*deliver_ms)});
    if (words)
        out.push_back({"words", diag::Value::word(diag::Word::trusted(words_bucket(*words)))});
    if (cleaner) out.push_back({"cleaner", token(*cleaner)});
    if (model) out.push_back({"model", token(*model)});
    return out;
}

void Timings::write() {
    if (written_ || !transcribe_ms) return;
    // Set before the logging, so that the destructor does not write a second record even if the
    // call below throws.
    written_ = true;
    const auto list = fields();
    diag::write(diag::Level::Info, "dictation", "timings", list);
}

}  // namespace quorvane::dictation::pipeline
