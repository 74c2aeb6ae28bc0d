// Identifiers, timestamps, embeddings and entry kinds, and the forms in which
// the notebook stores them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_storage::domain {

// A record identifier held as its canonical text: 36 characters, groups of
// 8-4-4-4-12 upper-case hexadecimal digits joined by "-". Ids are compared,
// ordered and hashed by that text, exactly as they are stored.
class Uuid {
public:
    // Accepts any case; refuses everything that is not exactly the canonical
    // shape once ASCII letters are upper-cased (braces, "urn:uuid:", missing
    // dashes, white space, non-ASCII).
    static std::optional<Uuid> parse(std::string_view text);

    const std::string& text() const noexcept { return text_; }
    // The version digit, the first of the third group: '4' for a random id,
    // '8' for one derived from other ids. Every Uuid has the canonical shape,
    // so the digit is always there.
    char version() const noexcept { return text_[14]; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    explicit Uuid(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// A UTC date-time. Microseconds keep more than the stored millisecond
// precision and cover the years 0000 to 9999 without overflow.
using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;

// A clock reading cut to a Timestamp.
Timestamp to_timestamp(std::chrono::system_clock::time_point at) noexcept;

// "YYYY-MM-DD HH:MM:SS.mmm" in UTC, milliseconds truncated. For the years 0000
// to 9999 the text is fixed-width, so stored texts order like time. None
// outside those years: such a text would not decode, and a row holding one
// could no longer be read, so nothing may store it.
std::optional<std::string> encode_timestamp(Timestamp at);

// A text to compare stored timestamps with, for any instant: the stored text
// in the years 0000 to 9999, the first storable text before them, and after
// them "9999-12-31 24:00:00.000", which sorts after every stored text. Never
// stored.
std::string encode_timestamp_bound(Timestamp at);

// Reads "YYYY-MM-DD HH:MM:SS" with an optional "." and exactly three digits;
// anything else (a "T", an offset, another fraction length, an impossible
// date or time) gives none.
std::optional<Timestamp> decode_timestamp(std::string_view text);

// 4 bytes per value, little-endian IEEE 754, no header; none for the empty list.
std::optional<std::vector<std::uint8_t>> encode_embedding(const std::vector<float>& values);

// `dim` values from the bytes; the empty list when the bytes are absent, dim is
// below 1 or fewer than 4 * dim bytes are there. Extra bytes are ignored.
std::vector<float> decode_embedding(const std::optional<std::vector<std::uint8_t>>& bytes,
                                    std::int64_t dim);

// Stored as INTEGER in "kind".
enum class EntryKind : std::int64_t { Note = 0, Reminder = 1, Todo = 2 };

// 1 gives a reminder, 2 a to-do, every other stored value a note.
EntryKind entry_kind_from_stored(std::int64_t stored) noexcept;

}  // namespace quorvane_storage::domain

template <>
struct std::hash<quorvane_storage::domain::Uuid> {
    std::size_t operator()(const quorvane_storage::domain::Uuid& id) const noexcept {
        return std::hash<std::string>{}(id.text());
    }
};
