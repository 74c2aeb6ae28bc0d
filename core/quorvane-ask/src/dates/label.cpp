/*
 * Writes dates and times in a language's own form, using patterns and names from a bundled CLDR
 * table. The public functions look up the forms of the language, pick one of its patterns and hand
 * both to by_pattern, which walks the pattern letter by letter. The table is held in a
 * function-level static that the callers share, and the references given out point into it. Month
 * and weekday lists are indexed from zero, so they must begin with January and Monday.
 */
#include "quorvane_ask/dates/label.hpp"

#include "document/lazy.hpp"
#include "document/load.hpp"
#include "document/record.hpp"
#include "panic.hpp"

// Strict throughout: the document carries exactly the keys these records
// declare, commentary included, and any other key is a defect. The maps
// (locales, relativeDays) accept any key.
QV_RECORD_SHAPE(dates::label::Widths, "Widths", Strict, required("format", &R::format),
                required("standAlone", &R::stand_alone), required("wideFormat", &R::wide_format),
                required("wideStandAlone", &R::wide_stand_alone))
QV_RECORD_SHAPE(dates::label::AmPm, "AmPm", Strict, required("am", &R::am), required("pm", &R::pm))
QV_RECORD_SHAPE(dates::label::DayPeriods, "DayPeriods", Strict,
                required("abbreviated", &R::abbreviated), required("wide", &R::wide))
QV_RECORD_SHAPE(dates::label::Capitalization, "Capitalization", Strict,
                required("relative", &R::relative), required("caseless", &R::caseless),
                required("dayFormat", &R::day_format),
                required("dayStandAlone", &R::day_stand_alone),
                required("monthFormat", &R::month_format),
                required("monthStandAlone", &R::month_stand_alone))
QV_RECORD_SHAPE(dates::label::Patterns, "Patterns", Strict, required("MMMd", &R::mmmd),
                required("yMMMd", &R::ymmmd), required("timeShort", &R::time_short),
                required("dateFull", &R::date_full))
QV_RECORD_SHAPE(dates::label::LocaleForms, "LocaleForms", Strict,
                required("capitalization", &R::capitalization),
                required("dayPeriods", &R::day_periods), required("months", &R::months),
                required("patterns", &R::patterns), required("relativeDays", &R::relative_days),
                required("weekdays", &R::weekdays))
QV_RECORD_SHAPE(dates::label::DisplayTable, "DisplayTable", Strict, required("schema", &R::schema),
                required("cldr", &R::cldr), required("note", &R::note),
                required("generatedBy", &R::generated_by), required("monthOrder", &R::month_order),
                required("weekdayOrder", &R::weekday_order), required("locales", &R::locales))

namespace quorvane_ask::dates::label {

const DisplayTable& table() {
    static document::Lazy<DisplayTable> cell("cldr-display", "data/cldr-display.json", [] {
        return document::parse_or_panic<DisplayTable>(
            "data/cldr-display.json", "data/cldr-display.json is malformed or incomplete");
    });
    return cell.get();
}

// The result points into the shared table, so it can be kept without a copy. A language without an
// entry is treated as a broken data file and panics, with no fallback to another language.
const LocaleForms& forms(AskLanguage language) {
    const DisplayTable& t = table();
    const auto it = t.locales.find(std::string(code(language)));
    if (it == t.locales.end()) throw Panic("cldr-display.json covers every AskLanguage");
    return it->second;
}

}  // namespace quorvane_ask::dates::label

namespace quorvane_ask::dates::label {

namespace {

// The width covers digits alone, so -5 at width 2 gives "-05". Longer numbers are not cut: 2024 at
// width 1 stays "2024".
std::string padded(long long value, std::size_t width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return value < 0 ? "-" + digits : digits;
}

}  // namespace

// Runs of four or more letters take the wide name, shorter ones the short name. An index outside
// the list throws from at().
const std::string& named(std::size_t run, const std::vector<std::string>& short_names,
                         const std::vector<std::string>& wide_names, std::size_t index) {
    return run < 4 ? short_names.at(index) : wide_names.at(index);
}

// `month` counts from 0 for January. The stand-alone form is for a month named without a day,
// which some languages inflect differently.
const std::string& wide_month(AskLanguage language, std::size_t month, bool stand_alone) {
    const Widths& months = forms(language).months;
    return (stand_alone ? months.wide_stand_alone : months.wide_format).at(month);
}

namespace {

// `local` written by an LDML pattern of the language's forms.
std::string by_pattern(date::local_time<std::chrono::milliseconds> local,
                       const std::string& pattern, const LocaleForms& f) {
    // Floor rounds towards the past, also before 1970, so `local - day` is never negative and the
    // clock fields stay within one day.
    const auto day = date::floor<date::days>(local);
    const date::year_month_day ymd{day};
    const date::hh_mm_ss<std::chrono::milliseconds> clock{local - day};
    const std::size_t weekday = date::weekday{day}.iso_encoding() - 1;  // Monday first
    const std::size_t month = static_cast<unsigned>(ymd.month()) - 1;
    const long long year = static_cast<int>(ymd.year());
    const long long hour = clock.hours().count();

    std::string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        // Apostrophes mark literal text, in which letters are not fields. At 15:00, "h 'o''clock'
        // a" gives "3 o'clock" and then the pm name.
        if (c == '\'') {
            // A doubled apostrophe outside quotes is one literal apostrophe and opens no quoted
            // part.
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                out += '\'';
                i += 2;
                continue;
            }
            // Quoted literal text up to the next lone apostrophe; a doubled
            // one inside stands for itself.
            ++i;
            // A quote that is never closed takes the rest of the pattern as literal text.
            while (i < pattern.size()) {
                if (pattern[i] == '\'') {
                    if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                        out += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += pattern[i++];
            }
            continue;
        }
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Spaces, punctuation and the bytes of non-ASCII text are copied as they stand, so a
        // pattern may hold any UTF-8 between its fields.
        if (!letter) {
            out += c;
            ++i;
            continue;
        }
        // A field is a run of one repeated letter, and its length chooses the style: "MMMd" reads
        // as a run of three M and a run of one d.
        std::size_t n = 1;
        while (i + n < pattern.size() && pattern[i + n] == c) ++n;
        i += n;
        switch (c) {
            case 'E':
                out += named(n, f.weekdays.format, f.weekdays.wide_format, weekday);
                break;
            case 'c':
                // Short runs give the weekday number without padding, Monday being 1 and Sunday 7.
                out += n <= 2
                           ? std::to_string(weekday + 1)
                           : named(n, f.weekdays.stand_alone, f.weekdays.wide_stand_alone, weekday);
                break;
            case 'M':
                // March is "3" for M, "03" for MM, the short name for MMM and the wide name for
                // MMMM. L works the same way with the stand-alone names.
                out += n <= 2 ? padded(static_cast<long long>(month + 1), n)
                              : named(n, f.months.format, f.months.wide_format, month);
                break;
            case 'L':
                out += n <= 2 ? padded(static_cast<long long>(month + 1), n)
                              : named(n, f.months.stand_alone, f.months.wide_stand_alone, month);
                break;
            case 'd':
                out += padded(static_cast<unsigned>(ymd.day()), n);
                break;
            case 'y':
                // Two letters keep the last two digits, so 2024 gives "24"; other lengths write
                // the full year. Adding 100 brings the negative remainder of a year before 0 back
                // into 0 to 99.
                out += n == 2 ? padded(((year % 100) + 100) % 100, 2) : padded(year, n);
                break;
            case 'H':
                out += padded(hour, n);
                break;
            case 'h':
                // The 12-hour clock has no 0: hours 0 and 12 both give 12, and 15 gives 3.
                out += padded(hour % 12 == 0 ? 12 : hour % 12, n);
                break;
            case 'm':
                out += padded(clock.minutes().count(), n);
                break;
            case 'a':
                // Noon already counts as pm. The run length has no effect, as the abbreviated
                // names serve for any number of letters.
                out += hour < 12 ? f.day_periods.abbreviated.am : f.day_periods.abbreviated.pm;
                break;
            default:
                // Letters without a case above are written out as they are, at their full run
                // length.
                out.append(n, c);
                break;
        }
    }
    return out;
}

}  // namespace

// The zoned time is first converted to local time in its own zone. month_day and short_time take a
// local time instead, so their callers must have applied the zone already.
std::string full_date(const date::zoned_time<std::chrono::milliseconds>& when,
                      AskLanguage language) {
    const LocaleForms& f = forms(language);
    return by_pattern(when.get_local_time(), f.patterns.date_full, f);
}

std::string month_day(date::local_time<std::chrono::milliseconds> local, AskLanguage language) {
    const LocaleForms& f = forms(language);
    return by_pattern(local, f.patterns.mmmd, f);
}

std::string short_time(date::local_time<std::chrono::milliseconds> local, AskLanguage language) {
    const LocaleForms& f = forms(language);
    return by_pattern(local, f.patterns.time_short, f);
}

}  // namespace quorvane_ask::dates::label
