// The per-take diagnostic records: the outcome ("take") of every final
// stage and the measurements ("timings") of every take that reached its
// transcription. Neither ever holds any text of the take.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/value.hpp"
#include "dictation/deliver/delivery.hpp"
#include "dictation/history/take.hpp"
#include "dictation/pipeline/stage.hpp"

namespace quorvane::dictation::pipeline {

// The fields of a take's outcome record, and its level; none for a stage
// that is not final.
struct LastWord {
    diag::Level level = diag::Level::Info;
    std::vector<diag::Field> fields;
};
std::optional<LastWord> last_word(std::uint64_t take, const Stage& stage);
// Writes the outcome record of a final stage.
void log_last_word(std::uint64_t take, const Stage& stage);

// The delivery as the history keeps it.
history::DeliveryRecord record(const deliver::Delivery& delivery);

// Milliseconds saturated to the u32 range; `record_ms_of` rounds the
// recorded seconds to nearest, ties away from zero.
std::uint32_t saturated_ms(double ms) noexcept;
std::uint32_t record_ms_of(double seconds) noexcept;
// Maximal runs of characters that are not Unicode white space.
std::uint64_t count_words(std::string_view text) noexcept;
// "0", "1-5", "6-20", "21-50", "51-200", "200+".
std::string_view words_bucket(std::uint64_t words) noexcept;

// Written to the log when dropped, once the transcription was timed.
struct Timings {
    std::uint64_t take = 0;
    std::uint32_t record_ms = 0;
    std::optional<std::uint32_t> transcribe_ms;
    std::optional<std::uint32_t> cleanup_ms;
    std::optional<std::uint32_t> deliver_ms;
    std::optional<std::uint64_t> words;
    std::optional<std::string> cleaner;
    std::optional<std::string> model;

    Timings() = default;
    Timings(std::uint64_t take, std::uint32_t record_ms) : take(take), record_ms(record_ms) {}
    Timings(const Timings&) = delete;
    Timings& operator=(const Timings&) = delete;
    ~Timings() { write(); }

    // The record's fields, in their order; empty while transcribe_ms is unset.
    std::vector<diag::Field> fields() const;
    // Writes the record now (at most once).
    void write();

private:
    bool written_ = false;
};

}  // namespace quorvane::dictation::pipeline
