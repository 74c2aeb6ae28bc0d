/*
 * Converts between the values the program works with and the forms kept in the database: ids as
 * uppercase UUID text, times as fixed-width text, embeddings as little-endian bytes and entry
 * kinds as integers. Decoders check what they read and answer malformed input with an empty result
 * or a default. The time text runs from year to milliseconds with leading zeros, so comparing two
 * texts compares the times.
 */
#include "quorvane_storage/domain.hpp"

#include <bit>
#include <cstring>

namespace quorvane_storage::domain {

namespace {

bool is_upper_hex(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Reads `count` decimal digits at `at`; -1 when any is not a digit.
int digits(std::string_view text, std::size_t at, std::size_t count) noexcept {
    // Does no bounds check, so the caller must have made sure that at + count lies within the
    // text.
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (!is_digit(c)) return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Expects a value of zero or more. Digits are collected from the last to the first and written out
// reversed after the padding: 7 at width 3 becomes "007". A value wider than the width is written
// in full.
void put_digits(std::string& out, std::int64_t value, int width) {
    char buffer[24];
    int n = 0;
    do {
        buffer[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = n; i < width; ++i) out.push_back('0');
    while (n > 0) out.push_back(buffer[--n]);
}

}  // namespace

// Accepts the 36-character form with dashes and raises lower-case letters, so two spellings of one
// id become equal text.
std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string canonical(text);
    for (std::size_t i = 0; i < canonical.size(); ++i) {
        char& c = canonical[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash_place ? c != '-' : !is_upper_hex(c)) return std::nullopt;
    }
    return Uuid(std::move(canonical));
}

Timestamp to_timestamp(std::chrono::system_clock::time_point at) noexcept {
    // Rounds towards the past, also for times before 1970, where a plain cast would round towards
    // zero.
    return std::chrono::floor<std::chrono::microseconds>(at);
}

namespace {

// The storable years: the decoder reads four digits.
constexpr Timestamp kFirstStorable{std::chrono::sys_days{std::chrono::year{0} / 1 / 1}};
// The first instant no longer storable; comparisons with it exclude it.
constexpr Timestamp kPastStorable{std::chrono::sys_days{std::chrono::year{10000} / 1 / 1}};

std::string encode_storable(Timestamp at) {
    using namespace std::chrono;
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss<microseconds> time{at - day};
    std::string out;
    out.reserve(23);
    put_digits(out, static_cast<int>(date.year()), 4);
    out.push_back('-');
    put_digits(out, static_cast<unsigned>(date.month()), 2);
    out.push_back('-');
    put_digits(out, static_cast<unsigned>(date.day()), 2);
    out.push_back(' ');
    put_digits(out, time.hours().count(), 2);
    out.push_back(':');
    put_digits(out, time.minutes().count(), 2);
    out.push_back(':');
    put_digits(out, time.seconds().count(), 2);
    out.push_back('.');
    // Microseconds are cut, not rounded: 123999 is written as 123, so the time never carries into
    // the next second.
    put_digits(out, time.subseconds().count() / 1000, 3);
    return out;
}

}  // namespace

std::optional<std::string> encode_timestamp(Timestamp at) {
    if (at < kFirstStorable || at >= kPastStorable) return std::nullopt;
    return encode_storable(at);
}

// For limits in queries, where a time out of range must still compare correctly. An early one
// becomes the first storable time. A late one becomes hour 24 of the last day, which sorts after
// any storable text and which decode_timestamp refuses as a time.
std::string encode_timestamp_bound(Timestamp at) {
    if (at < kFirstStorable) return encode_storable(kFirstStorable);
    if (at >= kPastStorable) return "9999-12-31 24:00:00.000";
    return encode_storable(at);
}

std::optional<Timestamp> decode_timestamp(std::string_view text) {
    using namespace std::chrono;
    // The two lengths are the forms without and with milliseconds. Checking them first keeps the
    // fixed positions read below inside the text.
    if (text.size() != 19 && text.size() != 23) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const int y = digits(text, 0, 4);
    const int mo = digits(text, 5, 2);
    const int d = digits(text, 8, 2);
    const int h = digits(text, 11, 2);
    const int mi = digits(text, 14, 2);
    const int s = digits(text, 17, 2);
    int ms = 0;
    if (text.size() == 23) {
        if (text[19] != '.') return std::nullopt;
        ms = digits(text, 20, 3);
    }
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0 || ms < 0) return std::nullopt;
    if (h > 23 || mi > 59 || s > 59) return std::nullopt;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Refuses dates the calendar lacks, such as 30 February.
    if (!date.ok()) return std::nullopt;
    return Timestamp{sys_days{date}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

// Writes four bytes per float, lowest first, whatever the machine's own order: 1.0 is 0x3F800000
// and becomes 00 00 80 3F. An empty vector has no stored form.
std::optional<std::vector<std::uint8_t>> encode_embedding(const std::vector<float>& values) {
    if (values.empty()) return std::nullopt;
    std::vector<std::uint8_t> out(values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto bits = std::bit_cast<std::uint32_t>(values[i]);
        out[i * 4 + 0] = static_cast<std::uint8_t>(bits);
        out[i * 4 + 1] = static_cast<std::uint8_t>(bits >> 8);
        out[i * 4 + 2] = static_cast<std::uint8_t>(bits >> 16);
        out[i * 4 + 3] = static_cast<std::uint8_t>(bits >> 24);
    }
    return out;
}

// A dimension of 3 needs at least 12 bytes; with 11 the result is empty, and bytes beyond the
// twelfth are ignored.
std::vector<float> decode_embedding(const std::optional<std::vector<std::uint8_t>>& bytes,
                                    std::int64_t dim) {
    // Compared by division so that a huge stored dimension cannot overflow.
    if (!bytes || dim < 1 || static_cast<std::uint64_t>(dim) > bytes->size() / 4) return {};
    const auto count = static_cast<std::size_t>(dim);
    std::vector<float> out(count);
    const std::uint8_t* p = bytes->data();
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) |
                                   (static_cast<std::uint32_t>(p[3]) << 24);
        out[i] = std::bit_cast<float>(bits);
    }
    return out;
}

// Unknown numbers are read as notes, so this cannot fail.
EntryKind entry_kind_from_stored(std::int64_t stored) noexcept {
    if (stored == 1) return EntryKind::Reminder;
    if (stored == 2) return EntryKind::Todo;
    return EntryKind::Note;
}

}  // namespace quorvane_storage::domain
