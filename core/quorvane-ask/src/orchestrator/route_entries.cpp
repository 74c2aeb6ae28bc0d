/*
 * Reads the entries a non-semantic plan asks for and shapes them into RouteEntries. route_entries
 * packs its arguments into an Ask and visits the plan with Dispatch, which hands the plan to the
 * read for its kind. The list reads here filter first and only then call listed, which counts the
 * list and cuts it to the cap; filtering after that cut would make the totals wrong. A storage
 * error ends a read at once and is passed up as it is.
 */
#include <quorvane_storage/windows.hpp>
#include <set>

#include "orchestrator/route_parts.hpp"
#include "quorvane_ask/localization/detect.hpp"
#include "quorvane_ask/settings.hpp"

namespace quorvane_ask::orchestrator {

namespace {

namespace windows = quorvane_storage::windows;
namespace plan = planner::plan;
using routes::Timestamp;

// Everything a route reads besides the connection.
struct Ask {
    // Several members refer to the arguments of route_entries, so an Ask must not outlive that
    // call.
    const AskSettings& settings;
    std::string_view question;
    std::optional<planner::category::KindFilter> kind;
    const std::optional<planner::status::OpenItemsTopic>& open_topic;
    const std::optional<std::string>& category;
    const std::vector<std::string>& excluded;
    const std::optional<topic::TopicScope>& confirmed;
    std::map<std::string, std::string> names;
    AskLanguage detected;

    Timestamp now() const { return routes::now_of(settings); }
    std::vector<Entry> post_filter(std::vector<Entry> entries) const {
        return routes::post_filter(std::move(entries), excluded, names, category);
    }
    // Leaves the category filter off; open_items and due apply it after the kind filter, and
    // recent_notes puts it into the read.
    std::vector<Entry> excluding(std::vector<Entry> entries) const {
        return routes::post_filter(std::move(entries), excluded, names, std::nullopt);
    }
    void retain_asked_kind(std::vector<Entry>& entries) const {
        if (!kind) return;
        retain_kind(entries, routes::entry_kind(*kind));
    }
};

windows::Window window_of(const planner::periods::Period& period) {
    return {period.start, period.end};
}

// finish_list shortens entries in place, so it has to run before they are moved into the result.
RouteEntries listed(std::vector<Entry> entries, const AskSettings& settings) {
    RouteEntries out;
    out.list_total = routes::finish_list(entries, settings);
    out.entries = std::move(entries);
    return out;
}

StorageResult<RouteEntries> open_items(const Ask& ask, Connection& conn) {
    auto read = windows::open_items(conn, routes::kUncapped, ask.now());
    if (!read) return quorvane_support::fail(std::move(read).error());
    std::vector<Entry> entries = ask.excluding(std::move(read).value());
    ask.retain_asked_kind(entries);
    if (ask.category) status_filter(entries, *ask.category);
    if (!ask.open_topic) return listed(std::move(entries), ask.settings);

    // Remembers what the first page would have shown without the topic, since scope_to_topic
    // overwrites entries.
    std::set<Uuid> first_page;
    for (std::size_t i = 0; i < entries.size() && i < ask.settings.list_cap; ++i) {
        first_page.insert(entries[i].id);
    }
    // When no entry carries the topic, the full list is returned with open_topic unset, so an
    // unmatched topic does not read as nothing being open.
    if (!scope_to_topic(entries, *ask.open_topic)) return listed(std::move(entries), ask.settings);
    RouteEntries out = listed(std::move(entries), ask.settings);
    std::vector<std::string> texts;
    std::set<Uuid> kept;
    for (const Entry& e : out.entries) {
        texts.push_back(e.text);
        kept.insert(e.id);
    }
    OpenTopicScope scope;
    scope.label = ask.open_topic->named_in(ask.question, texts);
    // Only a loss from the first page counts as narrowing. With a cap of 2 and A, B, C open, a
    // topic carried by B and C loses A and sets the flag; one carried by A and B does not, though
    // C is gone.
    scope.narrowed = std::any_of(first_page.begin(), first_page.end(),
                                 [&](const Uuid& id) { return !kept.contains(id); });
    out.open_topic = std::move(scope);
    return out;
}

StorageResult<RouteEntries> summary(const Ask& ask, Connection& conn, const plan::Summary& p) {
    const auto length = p.period.end - p.period.start;
    // A period of exactly kShortRecapSeconds already takes page_size.
    const std::uint64_t limit = length < std::chrono::seconds{kShortRecapSeconds}
                                    ? ask.settings.recap_limit
                                    : ask.settings.page_size;
    auto read = windows::activity_entries(conn, window_of(p.period), limit);
    if (!read) return quorvane_support::fail(std::move(read).error());
    windows::Activity activity = std::move(read).value();
    // The size has to be taken before the entries are moved into the budgeting step.
    const std::uint64_t returned = activity.entries.size();
    auto [kept, removed] = budgeted_recap(ask.excluding(std::move(activity.entries)), kRecapBudget,
                                          [](const Entry& e) { return cost(e); });
    RouteEntries out;
    out.entries = std::move(kept);
    // The check stops the unsigned subtraction from wrapping. With 50 touched, 40 returned and 5
    // cut for the budget, 10 were unread and 15 are reported as omitted; entries dropped by the
    // excludes are not counted there.
    const std::uint64_t unread = activity.touched > returned ? activity.touched - returned : 0;
    out.recap_cut = RecapCut{activity.touched, unread + removed};
    return out;
}

StorageResult<RouteEntries> due(const Ask& ask, Connection& conn, const plan::Due& p) {
    // A period that ends at distant_future has no real end, and the read is told so separately
    // from the window.
    const bool open_ended = p.period.end == calendar::distant_future();
    auto read = windows::for_due_route(conn, window_of(p.period), p.period.label, routes::kNoLimit,
                                       ask.now(), open_ended);
    if (!read) return quorvane_support::fail(std::move(read).error());
    std::vector<Entry> entries = ask.excluding(std::move(read).value());
    ask.retain_asked_kind(entries);
    if (ask.category) status_filter(entries, *ask.category);
    return listed(std::move(entries), ask.settings);
}

StorageResult<RouteEntries> completed(const Ask& ask, Connection& conn, const plan::Completed& p) {
    auto read = windows::completed_todos(conn, window_of(p.period), routes::kNoLimit);
    if (!read) return quorvane_support::fail(std::move(read).error());
    return listed(ask.post_filter(std::move(read).value()), ask.settings);
}

StorageResult<RouteEntries> reminders(const Ask& ask, Connection& conn) {
    auto read = windows::upcoming_reminders(conn, calendar::distant_past(), routes::kUncapped);
    if (!read) return quorvane_support::fail(std::move(read).error());
    return listed(ask.post_filter(std::move(read).value()), ask.settings);
}

StorageResult<RouteEntries> recent_notes(const Ask& ask, Connection& conn) {
    const auto id = routes::category_uuid(ask.category);
    const EntryFilter filter =
        id ? EntryFilter{EntryFilter::InCategory{*id}} : EntryFilter{EntryFilter::All{}};
    // The category is part of the read, so the page is filled from that category alone; the
    // excludes run afterwards and can leave fewer than short_page entries.
    auto read = quorvane_storage::filter::page(conn, filter, std::nullopt,
                                               static_cast<std::int64_t>(ask.settings.short_page),
                                               ask.settings.by_updated, ask.now());
    if (!read) return quorvane_support::fail(std::move(read).error());
    RouteEntries out;
    out.entries = ask.excluding(std::move(read).value());
    return out;
}

// For reads that come back as a finished list: no cap is applied here and list_total is not set.
StorageResult<RouteEntries> entries_only(StorageResult<std::vector<Entry>> read) {
    if (!read) return quorvane_support::fail(std::move(read).error());
    RouteEntries out;
    out.entries = std::move(read).value();
    return out;
}

// The overloads for named plan kinds win over the generic one at the end, so a plan kind added
// without its own overload still compiles and yields an empty result.
struct Dispatch {
    const Ask& ask;
    Connection& conn;
    StorageResult<RouteEntries> operator()(const plan::OpenItems&) const {
        return open_items(ask, conn);
    }
    StorageResult<RouteEntries> operator()(const plan::Summary& p) const {
        return summary(ask, conn, p);
    }
    StorageResult<RouteEntries> operator()(const plan::Due& p) const { return due(ask, conn, p); }
    StorageResult<RouteEntries> operator()(const plan::Completed& p) const {
        return completed(ask, conn, p);
    }
    StorageResult<RouteEntries> operator()(const plan::Category& p) const {
        return routes::category_route(ask.settings, conn, p, ask.kind, ask.excluded, ask.names);
    }
    StorageResult<RouteEntries> operator()(const plan::Briefing&) const {
        return entries_only(briefing_entries(ask.settings, conn, ask.category, ask.excluded));
    }
    StorageResult<RouteEntries> operator()(const plan::Reminders&) const {
        return reminders(ask, conn);
    }
    StorageResult<RouteEntries> operator()(const plan::RecentNotes&) const {
        return recent_notes(ask, conn);
    }
    StorageResult<RouteEntries> operator()(const plan::Aggregate& p) const {
        return aggregate_route(ask.settings, conn, p, ask.question, ask.detected, ask.confirmed);
    }
    StorageResult<RouteEntries> operator()(const plan::Notebook& p) const {
        return routes::notebook_route(ask.settings, conn, p);
    }
    StorageResult<RouteEntries> operator()(const plan::TopicDone& p) const {
        return entries_only(
            topic_done_route(ask.settings, conn, p, ask.detected, ask.category, ask.excluded));
    }
    // Date today and typed commands read nothing; semantic plans never
    // come here, every caller sends them down the semantic path.
    StorageResult<RouteEntries> operator()(const auto&) const { return RouteEntries{}; }
};

}  // namespace

StorageResult<RouteEntries> route_entries(
    const AskSettings& settings, Connection& conn, const planner::AskPlan& plan,
    std::string_view question, std::optional<planner::category::KindFilter> kind,
    const std::optional<planner::status::OpenItemsTopic>& open_topic,
    const std::optional<std::string>& category_filter, const std::vector<std::string>& excluded,
    const std::optional<topic::TopicScope>& confirmed) {
    // The values are matched to the fields of Ask by position, so both orders must change
    // together. The language is detected without the settings' hint, so it can differ from the one
    // that route chose.
    const Ask ask{settings,
                  question,
                  kind,
                  open_topic,
                  category_filter,
                  excluded,
                  confirmed,
                  category_names(settings.categories),
                  localization::detect_question_with(question, std::nullopt)};
    return std::visit(Dispatch{ask, conn}, plan);
}

}  // namespace quorvane_ask::orchestrator
