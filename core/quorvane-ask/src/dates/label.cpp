#include "quorvane_ask/dates/label.hpp"

#include "document/lazy.hpp"
#include "document/load.hpp"
#include "document/record.hpp"
#include "quorvane_ask/panic.hpp"

// Strict throughout: the document carries exactly the keys these records
// declare, commentary included, and any other key is a defect. The maps
// (locales, relativeDays) accept any key.
QV_RECORD_SHAPE(dates::label::Widths, "Widths", Strict,
                required("format", &R::format), required("standAlone", &R::stand_alone),
                required("wideFormat", &R::wide_format), required("wideStandAlone", &R::wide_stand_alone))
QV_RECORD_SHAPE(dates::label::AmPm, "AmPm", Strict, required("am", &R::am), required("pm", &R::pm))
QV_RECORD_SHAPE(dates::label::DayPeriods, "DayPeriods", Strict,
                required("abbreviated", &R::abbreviated), required("wide", &R::wide))
QV_RECORD_SHAPE(dates::label::Capitalization, "Capitalization", Strict,
                required("relative", &R::relative), required("caseless", &R::caseless),
                required("dayFormat", &R::day_format), required("dayStandAlone", &R::day_stand_alone),
                required("monthFormat", &R::month_format),
                required("monthStandAlone", &R::month_stand_alone))
QV_RECORD_SHAPE(dates::label::Patterns, "Patterns", Strict,
                required("MMMd", &R::mmmd), required("yMMMd", &R::ymmmd),
                required("timeShort", &R::time_short), required("dateFull", &R::date_full))
QV_RECORD_SHAPE(dates::label::LocaleForms, "LocaleForms", Strict,
                required("capitalization", &R::capitalization), required("dayPeriods", &R::day_periods),
                required("months", &R::months), required("patterns", &R::patterns),
                required("relativeDays", &R::relative_days), required("weekdays", &R::weekdays))
QV_RECORD_SHAPE(dates::label::DisplayTable, "DisplayTable", Strict,
                required("schema", &R::schema), required("cldr", &R::cldr), required("note", &R::note),
                required("generatedBy", &R::generated_by), required("monthOrder", &R::month_order),
                required("weekdayOrder", &R::weekday_order), required("locales", &R::locales))

namespace quorvane_ask::dates::label {

const DisplayTable& table() {
    static document::Lazy<DisplayTable> cell("cldr-display", "data/cldr-display.json", [] {
        return document::parse_or_panic<DisplayTable>("data/cldr-display.json",
                                                      "data/cldr-display.json is malformed or incomplete");
    });
    return cell.get();
}

const LocaleForms& forms(AskLanguage language) {
    const DisplayTable& t = table();
    const auto it = t.locales.find(std::string(code(language)));
    if (it == t.locales.end()) throw Panic("cldr-display.json covers every AskLanguage");
    return it->second;
}

}  // namespace quorvane_ask::dates::label
