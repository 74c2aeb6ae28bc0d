/*
 * Loads the date vocabulary from data/months.json and compiles its patterns, each on first use.
 * The shapes tie JSON keys to record fields, `months` parses the document into a `MonthsData`, and
 * `regexes` derives its table from the pattern texts held there. Both cells name the same
 * document, so resetting the cells of that document drops the two together.
 */
#include "dates/window.hpp"

#include "document/compile.hpp"
#include "document/lazy.hpp"
#include "document/load.hpp"
#include "document/record.hpp"

// Lenient records: commentary keys ("note", "matching", "group", "count" of
// the context prefixes...) are skipped.
QV_RECORD_SHAPE(dates::window::MonthContextPrefixes, "MonthContextPrefixes", Lenient,
                required("values", &R::values))
QV_RECORD_SHAPE(dates::window::MonthStem, "MonthStem", Lenient, required("stem", &R::stem),
                required("lang", &R::lang), required("month", &R::month),
                required("needsDay", &R::needs_day), required("prefix", &R::prefix),
                required("risky", &R::risky))
QV_RECORD_SHAPE(dates::window::MonthStemTable, "MonthStemTable", Lenient,
                required("count", &R::count),
                required("orderIsLoadBearing", &R::order_is_load_bearing),
                required("rows", &R::rows))
QV_RECORD_SHAPE(dates::window::RangeConnectors, "RangeConnectors", Lenient,
                required("dashCharacters", &R::dash_characters),
                required("maxLength", &R::max_length), required("words", &R::words))
QV_RECORD_SHAPE(dates::window::LabelFormat, "LabelFormat", Lenient, required("day", &R::day),
                required("rangeJoiner", &R::range_joiner))
QV_RECORD_SHAPE(dates::window::WindowLookback, "WindowLookback", Lenient,
                required("dayAfterChars", &R::day_after_chars),
                required("dayBeforeChars", &R::day_before_chars))
QV_RECORD_SHAPE(dates::window::DateRegexSources, "DateRegexSources", Lenient,
                required("dayAfterRegex", &R::day_after_regex),
                required("dayBeforeRegex", &R::day_before_regex),
                required("yearAfterRegex", &R::year_after_regex),
                required("cjkDateRegex", &R::cjk_date_regex),
                required("ordinalRegex", &R::ordinal_regex))
QV_RECORD_SHAPE(dates::window::MonthsData, "MonthsData", Lenient,
                required("englishMonthNames", &R::english_month_names),
                required("monthContextPrefixes", &R::month_context_prefixes),
                required("monthStems", &R::month_stems),
                required("rangeConnectors", &R::range_connectors),
                required("labelFormat", &R::label_format),
                required("windowLookback", &R::window_lookback), required("regexes", &R::regexes))

namespace quorvane_ask::dates::window {

const MonthsData& months() {
    // The static is set up on the first call, but the document is read only inside `get`. A
    // reference returned earlier stays readable after a reset, because the cell keeps each value
    // it built.
    static document::Lazy<MonthsData> cell("months", "data/months.json", [] {
        return document::parse_or_panic<MonthsData>("data/months.json",
                                                    "data/months.json matches MonthsData");
    });
    return cell.get();
}

const DateRegexes& regexes() {
    static document::Lazy<DateRegexes> cell("date-regexes", "data/months.json", [] {
        // May take the record cell's lock while this cell's own is held, so nothing that builds
        // `months` may call `regexes`: the two could then wait on each other.
        const DateRegexSources& s = months().regexes;
        using document::compile_or_panic;
        // The patterns go to the fields of `DateRegexes` by position, and all five have the same
        // type, so a swapped pair would still compile. Braces also fix the order left to right, so
        // among several bad patterns the first is the one reported.
        return DateRegexes{compile_or_panic(s.day_after_regex),
                           compile_or_panic(s.day_before_regex),
                           compile_or_panic(s.year_after_regex), compile_or_panic(s.cjk_date_regex),
                           compile_or_panic(s.ordinal_regex)};
    });
    return cell.get();
}

}  // namespace quorvane_ask::dates::window
