/*
 * Answers one captured line with the parser's reading of it as JSON. parse_capture takes the
 * arguments out of the call and hands the rest to a worker, where parse_capture_now builds the
 * configuration, gathers the keywords from the notebook, runs the parser and converts its result.
 * A failed step ends the command with that step's error, except that categories which cannot be
 * read only leave the line without category matches.
 */
#include "parse/command.hpp"

#include <quorvane_parser/pipeline.hpp>
#include <quorvane_parser/stability.hpp>

#include "commands/categories.hpp"
#include "commands/notebook_access.hpp"
#include "diag/log.hpp"
#include "dto/convert.hpp"
#include "dto/dayparts_check.hpp"
#include "error/debug_text.hpp"
#include "parse/keywords.hpp"
#include "parse/result_json.hpp"
#include "parse/zone.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::parse {
namespace {

namespace types = quorvane_parser::types;
using error::BridgeError;
template <class T>
using BridgeResult = quorvane_support::Result<T, BridgeError>;

// Reads the categories from the notebook on every call and keeps none between parses.
[[maybe_unused]] types::KeywordSet keywords_of(state::NotebookState& notebook, const dto::TypeShortcutsDto& words) {
    std::vector<CategoryWords> categories;
    auto read = notebook.with_reader([](quorvane_storage::Connection& conn) { return commands::read_categories(conn); });
    if (read) {
        for (const auto& c : *read) categories.push_back({c.id.text(), c.name, c.shortcut});
    } else {
        // The parse goes on without categories; it only finds none.
        diag::warn("parse", "categories_were_not_read");
    }
    return keyword_set(words.reminder, words.todo, categories);
}

}  // namespace

BridgeResult<types::ParseConfig> parse_config(const std::optional<dto::ParseOptionsDto>& options) {
    // Default options stand in for absent ones, so a single path serves both cases; `none` has to
    // outlive the reference `o`.
    const dto::ParseOptionsDto none;
    const dto::ParseOptionsDto& o = options ? *options : none;

    // The zone is resolved first, so when both the zone and "now" are bad the error names
    // "timezone".
    const date::time_zone* zone = QV_TRY(resolve_zone(o.timezone ? std::optional<std::string_view>(*o.timezone)
                                                                 : std::nullopt));
    dto::Instant now;
    if (o.now) {
        // A given "now" replaces the host clock entirely, which makes a parse repeatable.
        now = QV_TRY(dto::exact_instant("now", *o.now));
    } else {
        now = dto::to_instant(QV_TRY(dto::host_now()));
    }

    types::ParseConfig config;
    // The parser keeps microseconds; finer digits of "now" are dropped.
    config.now.utc = date::floor<quorvane_parser::calendar::Duration>(now);
    // A pointer into the time zone database, which the date library owns; the configuration must
    // not free it.
    config.now.zone = zone;
    // Absent day parts become the defaults and pass through the same check as given ones.
    const dto::DaypartsDto dayparts = o.dayparts.value_or(dto::DaypartsDto{});
    // An hour above 23 or a minute above 59 names no clock time; it is refused
    // here instead of reaching the parser's date arithmetic.
    QV_TRY_VOID(dto::check_dayparts(dayparts));
    config.morning_hour = dayparts.morning_hour;
    config.midday_hour = dayparts.midday_hour;
    config.evening_hour = dayparts.evening_hour;
    config.reminder_hour = dayparts.reminder_hour;
    config.reminder_minute = dayparts.reminder_minute;
    const dto::ParseOverridesDto overrides = o.overrides.value_or(dto::ParseOverridesDto{});
    config.suppress_type = overrides.suppress_type;
    config.suppress_category = overrides.suppress_category;
    config.suppress_date = overrides.suppress_date;
    config.established_kind = overrides.established_kind;
    config.established_category = overrides.established_category;
    config.honor_quote_shields = overrides.honor_quote_shields;
    config.bake_default_time = o.bake_default_time;
    // The cast carries the bare number across, so the two enums must keep equal values for equal
    // orders. Dmy applies when the options name no order.
    config.numeric_order = static_cast<types::NumericOrder>(o.numeric_order.value_or(dto::NumericDateOrderDto::Dmy));
    return config;
}

BridgeResult<nlohmann::ordered_json> parse_capture_now(state::NotebookState& notebook, std::string_view raw,
                                                       const std::optional<dto::ParseOptionsDto>& options) {
    // Built before the keywords, so bad options fail without touching the notebook.
    types::ParseConfig config = QV_TRY(parse_config(options));
    const dto::TypeShortcutsDto words =
        options && options->type_shortcuts ? *options->type_shortcuts : dto::TypeShortcutsDto{};
    types::KeywordSet keywords = keywords_of(notebook, words);
    types::ParseResult reading = quorvane_parser::pipeline::parse(raw, keywords, config);

    std::optional<quorvane_parser::calendar::ZonedDateTime> firing;
    // Only an unbaked due date gets a separate firing moment. With baking on, or with no due date,
    // `firing` stays empty and "firingDueDate" is written as null.
    if (!config.bake_default_time && reading.due) {
        // The source text is taken from `raw`, which must be the very line that was parsed.
        quorvane_parser::stability::DateReading read{reading.due, reading.date_source_text(raw), reading.has_time};
        firing = quorvane_parser::stability::resolve(true, true, read, read, *reading.due, config).when;
    }
    return result_json(raw, reading, firing);
}

dispatch::Answer parse_capture(dispatch::Invocation& call) {
    auto raw = QV_TRY(call.arg<std::string>("raw"));
    // Absent and null read as no options.
    auto options = QV_TRY(call.optional_arg_with<dto::ParseOptionsDto>(
        "configOverrides", [](const nlohmann::json& value) -> quorvane_support::Result<dto::ParseOptionsDto, std::string> {
            // The reader yields an optional inside a result: a failure passes on its message
            // alone, and an empty optional turns into default options.
            auto read = dto::read_parse_options(&value);
            if (!read) return quorvane_support::fail(read.error().message);
            return read->value_or(dto::ParseOptionsDto{});
        }));
    // Bad arguments have already been answered above, so only a well-formed call reaches the
    // worker. The notebook is looked up inside it, and its absence becomes the command's error.
    return offload::off_thread([&]() -> BridgeResult<nlohmann::ordered_json> {
        auto notebook = QV_TRY(commands::notebook_of(call));
        return parse_capture_now(*notebook, raw, options);
    });
}

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    return dispatcher.register_command("parse_capture", parse_capture);
}

}  // namespace quorvane::parse
