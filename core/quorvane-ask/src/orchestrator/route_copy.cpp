/*
 * Chooses the phrases and flags that go with a retrieval's answer. copy_of picks them by the kind
 * of plan, and a plan kind it has no branch for keeps the defaults of RouteCopy. route_copy then
 * narrows the texts when the retrieval has a category that the settings list. The narrowing
 * appends to phrases from the first step, so it has to run second.
 */
#include "localization/labels.hpp"
#include "orchestrator/route_parts.hpp"
#include "orchestrator/structural_answers.hpp"
#include "quorvane_ask/localization/lines.hpp"

namespace quorvane_ask::orchestrator {

namespace {

namespace plan = planner::plan;
namespace loc = localization;
using ComposedBy = RouteCopy::ComposedBy;
using Kind = composer::list::ListKind;

RouteCopy copy_of(const AskSettings& settings, const Retrieval& retrieval) {
    const AskLanguage lang = retrieval.language;
    RouteCopy c;
    if (std::holds_alternative<plan::OpenItems>(retrieval.plan)) {
        c.follow_up_kind = Kind::OpenItems;
        c.empty_line = loc::empty_open_items(lang);
        if (retrieval.open_topic) {
            c.what = "everything still open that mentions " + retrieval.open_topic->label;
            c.scope = loc::open_topic_scope(retrieval.open_topic->label, lang);
            c.narrowed = retrieval.open_topic->narrowed;
        } else {
            c.what = "everything still open";
            c.scope = loc::still_open_scope(lang);
        }
    } else if (const auto* s = std::get_if<plan::Summary>(&retrieval.plan)) {
        const std::string& label = s->period.label;
        c.what = "everything from " + label;
        // Entries were left out, so the phrase names both figures: 35 shown and 15 omitted read as
        // the 35 most recent of 50. The total is built from these two, so it covers nothing that
        // is neither shown nor counted as omitted.
        if (retrieval.recap_cut && retrieval.recap_cut->omitted > 0) {
            const std::uint64_t shown = retrieval.entries.size();
            c.what = "the " + std::to_string(shown) + " most recent of " +
                     std::to_string(shown + retrieval.recap_cut->omitted) + " items from " + label +
                     " (to-dos and reminders kept first; older items omitted)";
        }
        c.empty_line = loc::empty_summary(label, lang);
        c.composed_by = ComposedBy::Model;
    } else if (const auto* d = std::get_if<plan::Due>(&retrieval.plan)) {
        const std::string& label = d->period.label;
        c.what = "items " + label;
        c.empty_line = loc::empty_due(label, lang);
        c.scope = loc::due_scope(label, lang);
        c.follow_up_kind = Kind::DueOrReminders;
        // This rests on the wording of the planner's label, so a label that stops beginning with
        // "overdue" clears the flag.
        c.overdue_label = label.starts_with("overdue");
        const auto now = routes::zoned_now(settings);
        // The period start is compared as a calendar day in the settings' zone, so a period that
        // starts earlier today does not count as starting before today.
        const calendar::ZonedDateTime start{d->period.start, now.zone};
        c.starts_before_today = start.local_day() < now.local_day();
    } else if (const auto* done = std::get_if<plan::Completed>(&retrieval.plan)) {
        const std::string& label = done->period.label;
        c.what = "the to-dos they completed " + label;
        c.empty_line = loc::empty_completed(label, lang);
        c.scope = loc::completed_scope(label, lang);
        c.composed_by = ComposedBy::Model;
        c.follow_up_kind = Kind::Completed;
    } else if (const auto* cat = std::get_if<plan::Category>(&retrieval.plan)) {
        c.what = (cat->model_composed ? "their notes in " : "items in ") + cat->name;
        c.empty_line = loc::empty_category(cat->name, lang);
        c.scope = loc::category_scope(cat->name, lang);
        // The same flag picks the phrase above and the composer here, so the two have to change
        // together.
        c.composed_by = cat->model_composed ? ComposedBy::Model : ComposedBy::Code;
        c.follow_up_kind = Kind::Category;
    } else if (std::holds_alternative<plan::Briefing>(retrieval.plan)) {
        c.what = "what's on their plate today";
        c.empty_line = loc::empty_briefing(lang);
        c.scope = loc::plate_scope(lang);
        c.follow_up_kind = Kind::Briefing;
    } else if (std::holds_alternative<plan::Reminders>(retrieval.plan)) {
        c.what = "their upcoming reminders";
        c.empty_line = loc::empty_reminders(lang);
        c.scope = loc::reminders_scope(lang);
        c.follow_up_kind = Kind::DueOrReminders;
        c.starts_before_today = false;
    } else if (std::holds_alternative<plan::RecentNotes>(retrieval.plan)) {
        c.what = "their most recent notes";
        c.empty_line = loc::empty_recent(lang);
        c.scope = loc::recent_scope(lang);
        c.follow_up_kind = Kind::RecentNotes;
        c.keep_order = true;
    }
    return c;
}

// The lists composed in code from a fixed scope phrase and empty line; the
// model's routes and the category list keep their own texts.
bool narrows_its_texts(const planner::AskPlan& p) {
    return std::holds_alternative<plan::OpenItems>(p) || std::holds_alternative<plan::Due>(p) ||
           std::holds_alternative<plan::Briefing>(p) || std::holds_alternative<plan::Reminders>(p) ||
           std::holds_alternative<plan::RecentNotes>(p);
}

}  // namespace

RouteCopy route_copy(const AskSettings& settings, const Retrieval& retrieval) {
    RouteCopy c = copy_of(settings, retrieval);
    if (!retrieval.category) return c;
    const AskCategoryRef* named = nullptr;
    for (const AskCategoryRef& category : settings.categories) {
        // An id that does not parse gives an empty optional, which cannot match because
        // retrieval.category is known to be set here. With no break, the last match wins.
        if (Uuid::parse(category.id) == retrieval.category) named = &category;
    }
    // A category missing from the settings has no name to show, so the texts stay as they are.
    if (named == nullptr) return c;
    // A category list already names its category in every text.
    if (std::holds_alternative<plan::Category>(retrieval.plan)) return c;
    const std::string& name = named->name;
    const AskLanguage lang = retrieval.language;
    c.what += " in " + name;
    // By now the phrase in what has been extended for summaries and completed to-dos too; their
    // empty line and scope stay as copy_of wrote them.
    if (!narrows_its_texts(retrieval.plan)) return c;
    c.empty_line = lang == AskLanguage::En ? "Nothing in " + name + " for that."
                                           : loc::empty_category(name, lang);
    // For a category named Work the English scope gains "in Work" at its end, while other
    // languages append the localized category scope after a dot.
    if (c.scope) {
        *c.scope +=
            lang == AskLanguage::En ? " in " + name : " · " + loc::category_scope(name, lang);
    }
    return c;
}

}  // namespace quorvane_ask::orchestrator
