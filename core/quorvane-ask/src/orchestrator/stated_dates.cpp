/*
 * Writes a moment as a day, through the host's label callback when the settings carry one and as a
 * year-month-day date otherwise.
 */
#include "orchestrator/stated_dates.hpp"

#include <date/date.h>

#include "orchestrator/answer_texts.hpp"

namespace quorvane_ask::orchestrator {

std::string stated_date(const AskSettings& settings, quorvane_storage::domain::Timestamp at,
                        AskLanguage language) {
    // The label callback takes a zoned moment, so the stored timestamp is first cast to the system
    // clock's own tick.
    const ZonedNow moment{std::chrono::time_point_cast<std::chrono::system_clock::duration>(at),
                          settings.now.zone};
    if (settings.date_label) return settings.date_label(moment, texts::date_locale(language));
    // A host that gives no label still states the day.
    return date::format("%F", date::floor<date::days>(at));
}

}  // namespace quorvane_ask::orchestrator
