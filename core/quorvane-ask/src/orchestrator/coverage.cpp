/*
 * Works out what an answer may say about how much of the notebook it read. `coverage_of` first
 * settles the kind with its searched count, then the relevant count, then the share of a scoped
 * topic, and only then the wording, because each step reads what the earlier ones set. The
 * resulting draft also holds the alternative lines for a question that found nothing. `attach`
 * picks among them once the answer is known, and returns the answer with its coverage and the part
 * of the topic it read.
 */
#include "quorvane_ask/orchestrator/coverage.hpp"

#include <set>

#include "localization/labels.hpp"
#include "localization/render.hpp"
#include "orchestrator/answer_texts.hpp"
#include "quorvane_ask/localization/lines.hpp"

namespace quorvane_ask::orchestrator {

namespace {

namespace plan = planner::plan;
namespace loc = localization;
using Kind = CoverageKind;

std::int64_t signed_count(std::uint64_t n) {
    return static_cast<std::int64_t>(n);
}

// The retrieval's own category goes before the plan's. Ids are compared as parsed values, not as
// text. An empty name means no category was resolved, and `settle_kind` then treats the read as
// not scoped to one.
std::string category_name(const AskSettings& settings, const Retrieval& retrieval) {
    std::optional<Uuid> id = retrieval.category;
    if (!id) {
        if (const auto* c = std::get_if<plan::Category>(&retrieval.plan)) id = Uuid::parse(c->id);
    }
    if (!id) return {};
    for (const AskCategoryRef& category : settings.categories) {
        if (Uuid::parse(category.id) == id) return category.name;
    }
    return {};
}

bool is_listing(const planner::AskPlan& p) {
    return std::holds_alternative<plan::OpenItems>(p) || std::holds_alternative<plan::Due>(p) ||
           std::holds_alternative<plan::Briefing>(p) || std::holds_alternative<plan::Reminders>(p);
}

// How many notes the newest wording may speak of, when the plan allows it.
std::optional<std::uint64_t> newest_limit(const AskSettings& settings, const Retrieval& retrieval) {
    if (std::holds_alternative<plan::RecentNotes>(retrieval.plan)) return settings.short_page;
    const auto* c = std::get_if<plan::Category>(&retrieval.plan);
    // A kind filter, an exclusion that hid an entry or a model-composed answer means the notes
    // shown need not be simply the newest of the category, so no limit is given.
    if (c && !c->model_composed && !retrieval.kind_filter && !retrieval.excludes_hid) {
        return settings.page_size;
    }
    return std::nullopt;
}

// The coverage's kind, with how many notes it searched and whether the read
// was cut; answers the period's label of a windowed recap (empty otherwise).
std::string settle_kind(Coverage& c, const AskSettings& settings, const Retrieval& retrieval,
                        const std::string& name, std::optional<CoverageKind> kind_override) {
    const std::uint64_t corpus = c.scope_count;
    const std::uint64_t full_pool = retrieval.wide ? settings.pool_size * 2 : settings.pool_size;
    // The pool counts as cut when it is full and still smaller than the corpus. With a pool size
    // of 40, a pool of 40 from 300 notes is cut; for a wide question the full size is 80, so the
    // same pool is not.
    const bool pool_cut = c.pool != 0 && c.pool >= full_pool && c.pool < corpus;
    std::string label;
    // The order decides: an empty notebook goes before a recap, a recap before a collapsed topic,
    // and the caller's override counts only when none of these holds.
    if (retrieval.notebook_empty) {
        c.kind = Kind::EmptyNotebook;
    } else if (retrieval.recap_cut) {
        c.kind = Kind::WindowedRecap;
        c.searched = retrieval.recap_cut->touched;
        c.cut = retrieval.recap_cut->omitted > 0;
        if (const auto* s = std::get_if<plan::Summary>(&retrieval.plan)) {
            label = loc::period_label(s->period.label, c.language);
        }
    } else if (retrieval.topic_collapse) {
        c.kind = Kind::TopicRecap;
        c.searched = retrieval.topic_collapse->topic_size;
        c.cut = retrieval.topic_collapse->kept < retrieval.topic_collapse->topic_size;
    } else if (!kind_override) {
        // A category name wins over a cut pool, and such a read is not marked as cut.
        c.kind = !name.empty() ? Kind::CategoryScoped : pool_cut ? Kind::Matches : Kind::Searched;
        c.searched = corpus;
        c.cut = name.empty() && pool_cut;
    } else {
        c.kind = *kind_override;
        c.searched = corpus;
        // A matched region is partial by its kind, so it is marked as cut whatever the pool size.
        c.cut = c.kind == Kind::MatchedRegionOnly || pool_cut;
    }
    return label;
}

// How the notes shown stand to the topic the question was scoped to.
struct TopicShare {
    std::uint64_t members = 0;   // the topic's notes
    std::uint64_t in_topic = 0;  // of the notes shown, those in the topic
    AskLanguage language;
    std::string line() const {
        // The topic's size takes the place of the searched count and the shown notes inside it
        // that of the shown count; the relevant count is passed as 0.
        return loc::coverage_line(static_cast<int>(Kind::TopicRecap), signed_count(members), 0,
                                  signed_count(in_topic), "", language);
    }
};

TopicShare topic_share(const std::optional<topic::TopicScope>& topic,
                       const std::optional<topic::TopicMembers>& members,
                       const std::vector<Entry>& shown, AskLanguage language) {
    // The member count is filled even without a scope, but `in_topic` then stays 0, which keeps
    // the topic wording from being chosen.
    TopicShare share{members ? members->ids.size() : 0, 0, language};
    if (topic && members) {
        const std::set<Uuid> ids(members->ids.begin(), members->ids.end());
        for (const Entry& e : shown) share.in_topic += ids.contains(e.id) ? 1 : 0;
    }
    return share;
}

// The coverage line of a read that is not a topic's share: a listing's, the
// newest notes', or the kind's own.
std::string read_line(const Coverage& c, const AskSettings& settings, const Retrieval& retrieval,
                      const std::string& name, const std::string& named) {
    const AskLanguage lang = c.language;
    const std::int64_t n = signed_count(c.searched), k = signed_count(c.relevant),
                       m = signed_count(c.shown);
    // Listings have their own wording only for these two kinds; a listing over an empty notebook,
    // for example, goes on to the general line at the end.
    if (is_listing(retrieval.plan) &&
        (c.kind == Kind::CategoryScoped || c.kind == Kind::Searched)) {
        return c.kind == Kind::CategoryScoped
                   ? loc::read_all_line(loc::picks::coverage_category_listed, lang,
                                        {{"n", n}, {"m", m}}, {{"name", name}})
                   : loc::read_all_line(loc::picks::coverage_listed, lang, {{"n", n}, {"m", m}},
                                        {});
    }
    const auto limit = newest_limit(settings, retrieval);
    if (limit && c.kind == Kind::Searched &&
        std::holds_alternative<plan::RecentNotes>(retrieval.plan))
        return loc::read_all_line(loc::picks::coverage_newest, lang, {{"n", n}, {"m", m}}, {});
    // "Newest" is said only when the page is exactly full. With a page size of 20 and 57 notes, 20
    // shown gives the newest wording and 15 shown the general line; 12 shown of 12 gives the
    // wording for all.
    if (limit && c.kind == Kind::CategoryScoped && c.shown < c.searched && c.shown == *limit)
        return loc::coverage_category_newest(n, m, name, lang);
    if (limit && c.kind == Kind::CategoryScoped && c.shown >= c.searched)
        return loc::coverage_category_all(n, name, lang);
    return loc::coverage_line(static_cast<int>(c.kind), n, k, m, named, lang);
}

// A topic's notes beyond those shown: the "see all" offer and the part of
// the topic the answer read.
void see_all_of_topic(CoverageDraft& draft, const Retrieval& retrieval,
                      const topic::TopicScope& topic, const topic::TopicMembers& members,
                      const std::vector<Entry>& shown, const TopicShare& share) {
    Coverage& c = draft.coverage;
    std::vector<Uuid> ids;
    for (std::size_t i = 0; i < shown.size() && i < kSeeAllIds; ++i) ids.push_back(shown[i].id);
    // The ids are copied here and moved into `part_topic` afterwards, so this order matters.
    c.see_all =
        SeeAll{texts::see_all(signed_count(share.members), c.language), share.members, topic, ids};
    draft.part_topic = PartTopic{topic, members, std::move(ids)};
    const bool searched_kind =
        c.kind == Kind::Searched || c.kind == Kind::Matches || c.kind == Kind::CategoryScoped;
    if (searched_kind && (retrieval.corpus_count != 0 || retrieval.notebook_empty)) {
        // An empty string differs from an unset value: `attach` then shows no line at all, while
        // unset makes it use `nothing_matched`.
        draft.topic_read = share.in_topic > 0 ? share.line() : std::string{};
    }
}

}  // namespace

std::string_view coverage_wire_name(CoverageKind kind) {
    switch (kind) {
        case Kind::Searched:
            return "searched";
        case Kind::Matches:
            return "matches";
        case Kind::CategoryScoped:
            return "categoryScoped";
        case Kind::WindowedRecap:
            return "windowedRecap";
        case Kind::TopicRecap:
            return "topicRecap";
        case Kind::EmptyNotebook:
            return "emptyNotebook";
        case Kind::MatchedRegionOnly:
            return "matchedRegionOnly";
        case Kind::KeywordsOnly:
            return "keywordsOnly";
    }
    // Reached only by a value outside the enumerators above.
    return "searched";
}

CoverageDraft coverage_of(const AskSettings& settings, const Retrieval& retrieval,
                          const std::optional<topic::TopicScope>& topic,
                          const std::optional<topic::TopicMembers>& members,
                          std::uint64_t pool_size, const std::vector<Entry>& shown,
                          std::uint64_t confident, std::optional<CoverageKind> kind_override) {
    const AskLanguage lang = retrieval.language;
    const std::string name = category_name(settings, retrieval);

    CoverageDraft draft;
    Coverage& c = draft.coverage;
    c.language = lang;
    c.pool = pool_size;
    c.shown = shown.size();
    // A negative corpus count becomes 0 before it is stored as unsigned.
    c.scope_count = retrieval.corpus_count > 0 ? retrieval.corpus_count : 0;
    const std::string label = settle_kind(c, settings, retrieval, name, kind_override);
    // After a topic collapse the confident count from before it is used, since the collapse
    // changed which notes were kept.
    c.relevant = retrieval.topic_collapse ? retrieval.topic_collapse->confident_before : confident;
    // A notebook-level figure is read from every note searched: each of them
    // counts, so none is said to be irrelevant to it.
    if (std::holds_alternative<plan::Notebook>(retrieval.plan)) c.relevant = c.searched;

    const int kind = static_cast<int>(c.kind);
    // Taken after the relevant count is final and before a topic share overwrites `searched`, so
    // `nothing_matched` still speaks of the whole search. With 300 notes searched, a topic of 12
    // and 3 of its notes shown, the line says 12 and 3 while `nothing_matched` uses 300.
    const std::int64_t n = signed_count(c.searched), k = signed_count(c.relevant),
                       m = signed_count(c.shown);
    const std::string& named = c.kind == Kind::WindowedRecap ? label : name;
    const TopicShare share = topic_share(topic, members, shown, lang);

    if (share.in_topic != 0 && c.kind == Kind::Matches && share.members > 0) {
        c.line = share.line();
        c.searched = share.members;
    } else {
        c.line = read_line(c, settings, retrieval, name, named);
    }
    // Nothing in scope although the notebook has notes: both lines stay empty, as there is no
    // count to speak of.
    const bool unscoped_empty = retrieval.corpus_count == 0 && !retrieval.notebook_empty;
    if (unscoped_empty) c.line.clear();
    if (!unscoped_empty)
        draft.nothing_matched = loc::coverage_line_over_refusal(kind, n, k, m, named, lang);

    if (topic && members && share.members > share.in_topic)
        see_all_of_topic(draft, retrieval, *topic, *members, shown, share);
    return draft;
}

std::pair<AskAnswer, std::optional<PartTopic>> CoverageDraft::attach(AskAnswer answer,
                                                                     bool nothing_found) const {
    // A copy is changed, so the draft itself stays as it was built.
    Coverage shown = coverage;
    const bool refused = answer.refusal_kind() == RefusalKind::NotFound;
    if (nothing_found && coverage.see_all && refused) {
        shown.line = topic_read ? *topic_read : nothing_matched;
        const std::string& not_found = refusal_text(RefusalKind::NotFound, coverage.language);
        const std::string quick = texts::not_found_quick_look(coverage.language);
        // Only the closing refusal is replaced, which keeps any text before it; an answer that
        // does not end with that wording is replaced whole.
        if (answer.text.ends_with(not_found)) {
            answer.text.replace(answer.text.size() - not_found.size(), not_found.size(), quick);
        } else {
            answer.text = quick;
        }
        answer.refusal = RefusalKind::NotFound;
    } else if (nothing_found) {
        shown.line = nothing_matched;
    }
    answer.coverage = std::move(shown);
    return {std::move(answer), part_topic};
}

}  // namespace quorvane_ask::orchestrator
