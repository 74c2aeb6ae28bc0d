/*
 * Writes the tags that tell a reader what a note is and when it matters: its kind, state,
 * category, due date and last update. detail_line joins them with the note's annotated text into
 * one numbered line. The day counts go through day_gap, which compares calendar days in now's
 * zone, so the phrases follow the user's own midnight rather than UTC.
 */
#include <quorvane_parser/annotator.hpp>

#include "composer/english_dates.hpp"
#include "composer/numbered_block.hpp"
#include "panic.hpp"
#include "quorvane_ask/composer/note_lines.hpp"

namespace quorvane_ask::composer::prompt {
namespace {

using quorvane_parser::calendar::LocalDateTime;

LocalDateTime local(Timestamp moment, const ZonedDateTime& now) {
    return now.zone->to_local(moment);
}

date::local_days local_day(Timestamp moment, const ZonedDateTime& now) {
    return date::floor<date::days>(local(moment, now));
}

// The wall-clock reading of `moment` in now's zone, carried as if it were
// UTC: the annotator then counts days on the user's calendar.
ZonedDateTime wall_clock_as_utc(Timestamp moment, const ZonedDateTime& now) {
    return ZonedDateTime{quorvane_parser::calendar::Instant{local(moment, now).time_since_epoch()},
                         quorvane_parser::calendar::utc_zone()};
}

// A negative gap means a later local day than now's, and then the phrase carries only the date. A
// gap of 3 with "noted" gives "noted 3 days ago" and the date in brackets.
std::string days_ago(std::string_view verb, std::int64_t gap, const std::string& date) {
    const std::string prefix(verb);
    if (gap == 0) return prefix + " today (" + date + ")";
    if (gap == 1) return prefix + " yesterday (" + date + ")";
    if (gap > 1) return prefix + " " + std::to_string(gap) + " days ago (" + date + ")";
    return prefix + " " + date;
}

std::string_view kind_word(EntryKind kind) {
    switch (kind) {
        case EntryKind::Reminder:
            return "reminder";
        case EntryKind::Todo:
            return "to-do";
        case EntryKind::Note:
            break;
    }
    return "note";
}

}  // namespace

// Built on the first call and then shared by reference for the life of the program. The inputs are
// constants, so a failed parse is a programming error and raises Panic instead of being returned.
const quorvane_parser::types::ParseConfig& annotator_config() {
    static const quorvane_parser::types::ParseConfig config = [] {
        auto made = quorvane_parser::types::ParseConfig::at("2000-01-01T00:00:00", "UTC");
        if (!made) throw Panic("a fixed, valid reference instant");
        return *made;
    }();
    return config;
}

// Counts midnights crossed, not spans of 24 hours: 23:50 yesterday seen at 00:10 today gives 1.
// The past is positive, today is 0 and tomorrow is -1; the list code relies on that sign too.
std::int64_t day_gap(Timestamp moment, const ZonedDateTime& now) {
    return (now.local_day() - local_day(moment, now)).count();
}

std::string due_phrase(Timestamp due, bool has_time, bool done, EntryKind kind,
                       const ZonedDateTime& now) {
    const LocalDateTime at = local(due, now);
    const std::string full =
        has_time ? english::weekday_date_time(at) : english::weekday_date(at);
    // Tested before the gap, so a finished entry is never called overdue.
    if (done) return "was due " + full;
    const std::string suffix = has_time ? " at " + english::clock_time(at) : std::string();
    const std::int64_t gap = day_gap(due, now);
    // The comparison is by day, so something due at 09:00 still reads "due today at" that time
    // when seen at 17:00.
    if (gap > 0) {
        switch (kind) {
            case EntryKind::Reminder:
                return "fired " + full;
            case EntryKind::Todo:
                return "OVERDUE — was due " + full;
            case EntryKind::Note:
                break;
        }
        return "dated " + full;
    }
    if (gap == 0) return "due today" + suffix;
    if (gap == -1) return "due tomorrow" + suffix;
    // Reached only for a gap of -2 or less, where the full date is clearer than a relative word.
    return "due " + full;
}

std::string noted_phrase(Timestamp noted, const ZonedDateTime& now) {
    return days_ago("noted", day_gap(noted, now), english::weekday_date_year(local(noted, now)));
}

// The kind always comes first and the update last. Each part between them appears only when the
// entry has the data for it.
std::vector<std::string> annotation_parts(const Entry& entry, const CategoryNames& names,
                                          const ZonedDateTime& now) {
    std::vector<std::string> parts{std::string(kind_word(entry.kind))};
    if (entry.kind == EntryKind::Todo) {
        if (!entry.done) {
            parts.emplace_back("open");
        } else if (entry.completedAt) {
            parts.push_back(days_ago("completed", day_gap(*entry.completedAt, now),
                                     english::weekday_date_year(local(*entry.completedAt, now))));
        } else {
            parts.emplace_back("done");
        }
    }
    if (entry.categoryID) {
        const auto name = names.find(*entry.categoryID);
        // A category with no known name, or an empty one, is left out silently.
        if (name != names.end() && !name->second.empty()) parts.push_back("in " + name->second);
    }
    if (entry.dueDate) {
        parts.push_back(due_phrase(*entry.dueDate, entry.hasTime, entry.done, entry.kind, now));
    }
    // Both tests are needed. The hour rules out a note written at 23:50 and touched up at 00:10,
    // and the day test rules out an edit a few hours later on the same day.
    const bool edited_later = entry.updatedAt - entry.createdAt > std::chrono::hours{1} &&
                              local_day(entry.updatedAt, now) > local_day(entry.createdAt, now);
    // A done entry with a completion date already shows when it last mattered, so the update tag
    // is left off.
    if (edited_later && !(entry.done && entry.completedAt)) {
        parts.push_back("updated " + english::month_day(local(entry.updatedAt, now)));
    }
    return parts;
}

std::string detail_line(std::size_t index, const Entry& entry, const ZonedDateTime& now,
                        const CategoryNames& names) {
    std::vector<std::string> tags = annotation_parts(entry, names, now);
    // An undated entry gets its creation date instead, so each line carries a date of some kind.
    if (!entry.dueDate) tags.push_back("noted " + english::month_day(local(entry.createdAt, now)));
    // The index is zero-based and the printed number starts at 1, which is the numbering that
    // parsing turns back into a position by subtracting 1.
    return numbered_block(index + 1, tags, annotation_safe_truncation(annotated_text(entry, now)));
}

// The creation time and the due date get the same shift, so the distance between them stays that
// of the user's calendar. Shifting only one would move days near midnight.
std::string annotated_text(const Entry& entry, const ZonedDateTime& now) {
    std::optional<ZonedDateTime> due;
    if (entry.dueDate) due = wall_clock_as_utc(*entry.dueDate, now);
    return quorvane_parser::annotator::annotate(entry.text, wall_clock_as_utc(entry.createdAt, now),
                                                due, annotator_config());
}

}  // namespace quorvane_ask::composer::prompt
