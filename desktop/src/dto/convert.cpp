/*
 * Converts between the bridge's records, which carry ids and instants as text, and the notebook's
 * typed values. Inward, a text goes through the id or instant reader together with its field name,
 * and the first failure ends the conversion with that reader's BridgeError. Outward, the typed
 * values are formatted back to text and the result is a plain record with no error path. Entry
 * instants are rounded to the millisecond, while exact_instant, span and window keep microseconds.
 * host_now stands apart and shares one atomic offset with offset_host_clock.
 */
#include "dto/convert.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>

#include <date/date.h>

#include <quorvane_storage/categories.hpp>

#include "error/debug_text.hpp"

namespace quorvane::dto {

namespace {

using quorvane_support::fail;
using quorvane_storage::domain::EntryKind;
using quorvane_storage::repository::Entry;
namespace categories = quorvane_storage::categories;

// Absent text is a success holding an empty optional, so a missing date is not an error; only text
// that is there reaches the reader, whose error passes through unchanged.
template <class F>
Converted<std::optional<Timestamp>> opt_instant(std::string_view field, const std::optional<std::string>& text,
                                                F reader) {
    if (!text) return std::optional<Timestamp>{};
    auto at = reader(field, *text);
    if (!at) return fail(std::move(at).error());
    return std::optional<Timestamp>{*at};
}

BridgeError out_of_range(std::string_view field, std::string_view text) {
    return BridgeError::invalid(
        field, error::debug_quoted(text) + " " + std::string(out_of_notebook_range));
}

}  // namespace

Timestamp to_timestamp(Instant at) { return at; }
Instant to_instant(Timestamp at) { return at; }

// The range is tested on the UTC result, not on the written year: "9999-12-31T23:30:00-01:00"
// parses, becomes 00:30 on the first day of year 10000, and is refused as out of range.
Converted<Instant> exact_instant(std::string_view field, std::string_view text) {
    auto at = parse_rfc3339(text);
    if (!at) return fail(BridgeError::invalid(field, error::debug_quoted(text) + " is not RFC 3339: " + at.error()));
    if (!in_notebook_range(*at)) return fail(out_of_range(field, text));
    return *at;
}

Converted<Timestamp> value_instant(std::string_view field, std::string_view text) {
    auto at = exact_instant(field, text);
    if (!at) return fail(std::move(at).error());
    const Instant rounded = round_to_millis(*at);
    // Rounding can leave the range that exact_instant has just confirmed:
    // 9999-12-31T23:59:59.9996Z rounds up to the start of year 10000, so the test is repeated.
    if (!in_notebook_range(rounded)) return fail(out_of_range(field, text));
    return to_timestamp(rounded);
}

Converted<Uuid> uuid(std::string_view field, std::string_view text) {
    auto id = Uuid::parse(text);
    if (!id) return fail(BridgeError::invalid(field, error::debug_quoted(text) + " is not a hyphenated UUID"));
    return *id;
}

Converted<std::optional<Uuid>> opt_uuid(std::string_view field, const std::optional<std::string>& text) {
    if (!text) return std::optional<Uuid>{};
    auto id = uuid(field, *text);
    if (!id) return fail(std::move(id).error());
    return std::optional<Uuid>{*id};
}

Converted<std::pair<Timestamp, Timestamp>> span(std::string_view start_field, std::string_view start,
                                                std::string_view end_field, std::string_view end) {
    auto s = exact_instant(start_field, start);
    if (!s) return fail(std::move(s).error());
    auto e = exact_instant(end_field, end);
    if (!e) return fail(std::move(e).error());
    return std::pair{to_timestamp(*s), to_timestamp(*e)};
}

Converted<std::pair<Timestamp, Timestamp>> window(std::string_view start, std::string_view end) {
    return span("window.start", start, "window.end", end);
}

namespace {
std::atomic<std::int64_t> host_clock_offset_ms{0};
}  // namespace

// Relaxed order is enough because the offset is a lone number and publishes no other data.
void offset_host_clock(std::int64_t ms) noexcept { host_clock_offset_ms.store(ms, std::memory_order_relaxed); }

Converted<Timestamp> host_now() {
    const auto now = std::chrono::system_clock::now() +
                     std::chrono::milliseconds(host_clock_offset_ms.load(std::memory_order_relaxed));
    if (now.time_since_epoch().count() < 0) {
        return fail(BridgeError::invalid("hostClock", "the host clock reads before 1970"));
    }
    // The notebook's dates end with the year 9999.
    constexpr auto last = date::sys_days{date::year{10000} / 1 / 1};
    // Both sides are whole days here. Compared in the clock's own tick, year 10000 would overflow
    // a 64-bit count of nanoseconds.
    if (std::chrono::floor<date::days>(now) >= last) return fail(BridgeError::invalid("hostClock", "instant out of range"));
    return std::chrono::floor<std::chrono::microseconds>(now);
}

// Checks everything before building anything, so a failure never leaves a half-filled Entry. The
// order of the checks decides which error the page sees: a record with a bad dueDate and a bad
// createdAt reports "entry.dueDate".
Converted<Entry> to_core(const EntryDto& d) {
    auto id = uuid("entry.id", d.id);
    if (!id) return fail(std::move(id).error());
    auto category = opt_uuid("entry.categoryId", d.category_id);
    if (!category) return fail(std::move(category).error());
    auto due = opt_instant("entry.dueDate", d.due_date, value_instant);
    if (!due) return fail(std::move(due).error());
    auto completed = opt_instant("entry.completedAt", d.completed_at, value_instant);
    if (!completed) return fail(std::move(completed).error());
    auto alarm = opt_instant("entry.alarmDate", d.alarm_date, value_instant);
    if (!alarm) return fail(std::move(alarm).error());
    auto created = value_instant("entry.createdAt", d.created_at);
    if (!created) return fail(std::move(created).error());
    auto updated = value_instant("entry.updatedAt", d.updated_at);
    if (!updated) return fail(std::move(updated).error());
    auto recording = opt_uuid("entry.sourceRecordingId", d.source_recording_id);
    if (!recording) return fail(std::move(recording).error());
    // A number too large for a 32-bit float reads as infinity; no stored
    // vector may hold one.
    for (float f : d.embedding) {
        if (!std::isfinite(f)) {
            return fail(BridgeError::invalid("entry.embedding", "holds a value that is not a finite 32-bit float"));
        }
    }

    Entry e = Entry::make(*id, d.text, *created);
    e.kind = static_cast<EntryKind>(static_cast<std::int64_t>(d.kind));
    e.categoryID = *category;
    e.dueDate = *due;
    e.hasTime = d.has_time;
    e.done = d.done;
    e.completedAt = *completed;
    e.alarmEnabled = d.alarm_enabled;
    e.alarmDate = *alarm;
    e.isPinned = d.is_pinned;
    e.isLocked = d.is_locked;
    e.updatedAt = *updated;
    e.embedding = d.embedding;
    e.embeddingModelVersion = d.embedding_model_version;
    e.sourceRecordingID = *recording;
    return e;
}

EntryDto from_core(const Entry& e) {
    auto opt_time = [](const std::optional<Timestamp>& t) -> std::optional<std::string> {
        if (!t) return std::nullopt;
        // Formatting cuts to the millisecond where value_instant rounds: a stored .123900 is
        // written as .123.
        return format_utc_millis(to_instant(*t));
    };
    auto opt_id = [](const std::optional<Uuid>& id) -> std::optional<std::string> {
        if (!id) return std::nullopt;
        return id->text();
    };
    EntryDto d;
    d.id = e.id.text();
    switch (e.kind) {
        case EntryKind::Reminder: d.kind = EntryKindDto::Reminder; break;
        case EntryKind::Todo: d.kind = EntryKindDto::Todo; break;
        default: d.kind = EntryKindDto::Note; break;
    }
    d.text = e.text;
    d.category_id = opt_id(e.categoryID);
    d.due_date = opt_time(e.dueDate);
    d.has_time = e.hasTime;
    d.done = e.done;
    d.completed_at = opt_time(e.completedAt);
    d.alarm_enabled = e.alarmEnabled;
    d.alarm_date = opt_time(e.alarmDate);
    d.is_pinned = e.isPinned;
    d.is_locked = e.isLocked;
    d.created_at = format_utc_millis(to_instant(e.createdAt));
    d.updated_at = format_utc_millis(to_instant(e.updatedAt));
    d.embedding = e.embedding;
    d.embedding_model_version = e.embeddingModelVersion;
    d.source_recording_id = opt_id(e.sourceRecordingID);
    return d;
}

EntryDto from_core(Entry&& e) {
    std::string text = std::move(e.text);
    // A moved-from string has unspecified contents, so it is cleared to make sure the copying
    // overload below copies an empty text.
    e.text.clear();
    EntryDto d = from_core(std::as_const(e));
    d.text = std::move(text);
    return d;
}

// Only the id is checked; the other four texts are taken as they are. parked_shortcut and
// held_by_another have no counterpart in the notebook's type and are dropped here.
Converted<categories::Category> to_core(const CategoryDto& d) {
    auto id = uuid("category.id", d.id);
    if (!id) return fail(std::move(id).error());
    categories::Category c{*id, d.name, d.shortcut, d.color_hex, d.about};
    return c;
}

CategoryDto from_core(const categories::Category& c) {
    return CategoryDto{c.id.text(), c.name, c.shortcut, c.colorHex, c.about, std::nullopt, false};
}

// Starts from the plain record and adds to it only when the shortcut parses as parked and carries
// a word. It then scans the whole list for another category using that word, so listing n
// categories costs up to n scans of n.
CategoryDto listed(const categories::Category& c, const std::vector<categories::Category>& all) {
    CategoryDto d = from_core(c);
    const auto parked = categories::parse_parked_shortcut(c.shortcut);
    if (!parked || !parked->word) return d;
    d.parked_shortcut = categories::unparked_shortcut(*parked->word);
    // Both sides of the comparison are folded, so spellings that fold alike count as the same
    // shortcut.
    const std::string folded = categories::fold(*d.parked_shortcut);
    for (const auto& other : all) {
        // The list may contain the category itself, which must not count as another holder.
        if (other.id.text() == c.id.text()) continue;
        if (categories::fold(other.shortcut) == folded) {
            d.held_by_another = true;
            break;
        }
    }
    return d;
}

}  // namespace quorvane::dto
