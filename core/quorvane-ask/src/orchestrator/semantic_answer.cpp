/*
 * Takes a semantic question from its first search to a finished answer. semantic_answer wraps the
 * model in a failure log and starts one Run, whose steps pass a WorkingSet along: search, pin or
 * borrow cited notes, retry while nothing is confident, then compose. The steps also write
 * coverage, scope and flags into a SemanticRunState, which semantic_answer reads after the run to
 * add the disclosures. Storage faults end the run as errors, while model failures become answers
 * that still show notes.
 */
#include "orchestrator/semantic_answer.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "composer/budget.hpp"
#include "failure_answer.hpp"
#include "orchestrator/clarify.hpp"
#include "orchestrator/clock.hpp"
#include "pinned_llm.hpp"
#include "planner/question_classes.hpp"
#include "quorvane_ask/composer/parse.hpp"
#include "quorvane_ask/localization/lines.hpp"
#include "quorvane_ml/reranker.hpp"
#include "referents.hpp"
#include "rerank/zone.hpp"

namespace quorvane_ask::orchestrator {

namespace {

using quorvane_support::fail;

// The composer's budgets: the whole prompt, and per confident and per
// possibly-related note.
constexpr std::uint64_t kTokenBudget = 3500;
constexpr std::uint64_t kConfidentLimit = 400;
constexpr std::uint64_t kRelatedLimit = 120;
// One confident note longer than this is read only where it matched.
constexpr std::uint64_t kWholeNoteTokens = 3500;

// The notes one run answers from, replaced only as a whole.
struct WorkingSet {
    // The first `confident` notes are the band the answer may rely on, the rest are possibly
    // related. Scores and related groups match the notes by index, so a reordering must be applied
    // to all three lists alike.
    std::vector<Entry> notes;
    std::size_t confident = 0;
    std::vector<float> scores;                // one per note, or none
    std::vector<std::vector<Entry>> related;  // one group per note, or none
    std::optional<std::string> found_with;

    // Copies the lists, because the retrieval itself is still needed intact for the coverage.
    static WorkingSet of(const Retrieval& r) {
        return {r.entries, static_cast<std::size_t>(r.confident), r.scores, r.groups, {}};
    }
    // Notes alone are not enough: five possibly-related notes with none confident still send a
    // first search into the retries.
    bool answerable() const { return !notes.empty() && confident > 0; }
    // Taking another search's notes: its scores and groups no longer apply.
    void take(std::vector<Entry> found, std::size_t band, std::optional<std::string> query) {
        // The notes are stored first because the clamp reads their new size: a band of 5 over 3
        // notes becomes 3, so `confident` can never point past the end.
        notes = std::move(found);
        confident = std::min(band, notes.size());
        scores.clear();
        related.clear();
        found_with = std::move(query);
    }
};

// Lists of different length are unequal, as both ends are given to std::equal. The cast matters:
// passing a negative char to std::tolower is undefined, and bytes of non-ASCII text may be
// negative.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// The minimum keeps the end iterator inside the list when there are fewer than kFailureNotes
// notes; an empty list gives an empty list.
std::vector<Entry> first_notes(const std::vector<Entry>& notes) {
    return {notes.begin(), notes.begin() + std::min(notes.size(), kFailureNotes)};
}

composer::prompt::CategoryNames names_by_id(const std::map<std::string, std::string>& by_text) {
    composer::prompt::CategoryNames out;
    for (const auto& [id, name] : by_text) {
        // An id that is no valid Uuid is skipped, so that category simply has no name in the
        // prompt.
        if (auto uuid = Uuid::parse(id)) out.emplace(std::move(*uuid), name);
    }
    return out;
}

// The line that tells the model how much of a collapsed topic it sees.
std::string topic_scope_line(const TopicCollapse& collapse) {
    // With 130 notes in the topic and 40 kept, the line begins "the 40 most relevant of 130
    // notes"; with nothing cut it reads "all 130 notes on this topic".
    const std::string total = std::to_string(collapse.topic_size);
    if (collapse.kept >= collapse.topic_size) return "all " + total + " notes on this topic";
    return "the " + std::to_string(collapse.kept) + " most relevant of " + total +
           " notes on this topic (pinned items, to-dos and reminders kept first; "
           "near-duplicates collapsed)";
}

// One model turn over the set. With `topic`, the possibly-related groups and
// the topic collapse's scope line go with it; a retry's turn has neither.
LlmResult<AskAnswer> model_turn(const AskSettings& settings, const SemanticQuestion& q,
                                std::string_view question, const WorkingSet& set,
                                const Retrieval* topic) {
    // The inputs hold only pointers to these two maps, so both must stay alive until composer::run
    // returns.
    const auto names = names_by_id(category_names(settings.categories));
    const auto abouts = names_by_id(category_abouts(settings.categories));
    composer::prompt::PromptInputs inputs;
    inputs.confident = set.confident;
    inputs.question = std::string(question);
    inputs.entries = set.notes;
    inputs.now = zoned_now(settings.now);
    inputs.category_names = &names;
    inputs.category_abouts = &abouts;
    // Groups are matched to notes by position, so they are sent only when there is one per note.
    // After WorkingSet::take the list is empty and nothing is sent.
    if (topic && set.related.size() == set.notes.size()) inputs.histories = set.related;
    inputs.token_budget = kTokenBudget;
    inputs.confident_limit = kConfidentLimit;
    inputs.related_limit = kRelatedLimit;
    // Judged on the text actually asked, which in a corrected retry is the suggestion and not
    // q.question.
    inputs.list_shaped = planner::v2::list_shaped(question);
    inputs.language = q.language;
    if (topic && topic->topic_collapse) inputs.what = topic_scope_line(*topic->topic_collapse);
    // Dereferences the model without a check; both callers return early when it is missing.
    return composer::run(inputs, q.history, *settings.model, q.meta, q.sink);
}

// One run of the semantic path: the settings it reads (with the failure log
// as its model), the question, and what the steps set on the way.
class Run {
public:
    // Keeps references and a raw pointer, so the steps, settings, question, log and state must all
    // outlive the run. `log` is null when there is no model.
    Run(const Steps& steps, const AskSettings& settings, const SemanticQuestion& q, FailureLog* log,
        SemanticRunState& state)
        : steps_(steps), settings_(settings), q_(q), log_(log), state_(state) {}

    AskResult<AskAnswer> answer();

private:
    AskResult<std::optional<AskAnswer>> retries(WorkingSet& set);
    AskResult<AskAnswer> compose(WorkingSet& set);
    AskResult<AskAnswer> nothing_found(const std::vector<Entry>& shown);
    // Uses the coverage gathered by the first search, not the current one, which a retry or
    // compose may have replaced with figures for other notes.
    AskResult<AskAnswer> failed(const LlmError& error, const std::vector<Entry>& found) {
        return failed_turn(error, q_.language, found, state_.turn, gathered_);
    }
    // The topic, members and pool size come from the retrieval, but the shown notes and the
    // confident count are passed in, as the working set may have changed since.
    CoverageDraft coverage(const Retrieval& r, const std::vector<Entry>& shown,
                           std::size_t confident, std::optional<CoverageKind> kind) const {
        return coverage_of(settings_, r, r.topic, r.members, r.pool_size, shown, confident, kind);
    }
    void demote_stale_assertion(WorkingSet& set) const;
    std::optional<AskAnswer> clarifying_question(const WorkingSet& set) const;
    bool too_weak(const WorkingSet& set) const;

    const Steps& steps_;
    const AskSettings& settings_;
    const SemanticQuestion& q_;
    FailureLog* log_;
    SemanticRunState& state_;
    // Kept as a member because in_use_ points into it; a local would leave that pointer dangling
    // once compose runs.
    std::optional<SemanticRetrieval> found_;
    std::optional<std::string> category_empty_;
    std::optional<CoverageDraft> gathered_;  // the coverage before any replacement
    // The retrieval the answer rests on: the semantic one, or a handed-over
    // structural one when the semantic search found nothing confident.
    const Retrieval* in_use_ = nullptr;
};

// A recorded model failure outranks "nothing found": the user learns the
// service failed rather than that the notes hold nothing.
AskResult<AskAnswer> Run::nothing_found(const std::vector<Entry>& shown) {
    // Any failure in the log counts, not just one from the last turn. When the reading or a probe
    // failed on the model and the search then ended empty, the user still hears of the failure.
    if (log_) {
        if (auto failure = log_->last_failure()) return failed(failure->second, shown);
    }
    state_.nothing_found = true;
    AskAnswer answer = category_empty_ ? AskAnswer::make(*category_empty_)
                                       : AskAnswer::refusing(RefusalKind::NotFound, q_.language);
    return AskAnswer::with_closest(std::move(answer), shown);
}

AskResult<AskAnswer> Run::answer() {
    // A handed-over structural list turns on the search by the topic's words through the last
    // argument.
    auto searched = steps_.semantic(settings_, q_.question, q_.history, q_.language, q_.category,
                                    q_.confirmed, q_.structural != nullptr);
    if (!searched) return fail(std::move(searched).error());
    found_ = std::move(searched).value();
    const Retrieval& retrieval = found_->retrieval;
    in_use_ = &retrieval;
    if (retrieval.unhonoured_scope) state_.scope = retrieval.unhonoured_scope;
    state_.turn.coverage =
        coverage(retrieval, retrieval.entries, retrieval.confident,
                 found_->words_only ? std::optional(CoverageKind::KeywordsOnly) : std::nullopt);
    // Copied now, before a retry or compose overwrites the turn's coverage.
    gathered_ = state_.turn.coverage;

    // An empty category gets its own message only if the caller named it, no note lies in it and
    // the notebook does hold others. The text is merely prepared here; nothing_found uses it if
    // the run ends there.
    if (!q_.structural && retrieval.corpus_count == 0 && !retrieval.notebook_empty && q_.category) {
        for (const AskCategoryRef& c : settings_.categories) {
            if (c.id == *q_.category) {
                category_empty_ = localization::empty_category(c.name, q_.language);
                break;
            }
        }
    }

    WorkingSet set = WorkingSet::of(retrieval);
    // A question that points at an earlier cited note gets that note pinned into the set. take()
    // drops the scores, so too_weak cannot reject the pinned notes.
    if (auto referent = referents::resolve(q_.question, q_.cited)) {
        auto [notes, confident] = referents::pin(*referent, set.notes, set.confident);
        set.take(std::move(notes), confident, std::nullopt);
    }
    // A follow-up whose search found nothing at all falls back on the notes cited before. With a
    // confident cap of 3 and 5 cited notes, the first 3 are confident. The flag makes
    // semantic_answer mark the answer as drawn from the conversation.
    if (!q_.history.empty() && !q_.structural && !q_.cited.empty() && set.notes.empty()) {
        set.take(q_.cited, std::min<std::size_t>(settings_.confident_cap, q_.cited.size()),
                 std::nullopt);
        state_.turn.from_conversation = true;
    }

    // With a structural list the run goes straight to compose, without retries. If the search
    // found nothing confident, that list replaces the set, with none of it confident, and in_use_
    // moves along so the coverage describes the notes really used.
    if (q_.structural) {
        if (set.confident == 0) {
            set.take(q_.structural->entries, 0, std::nullopt);
            in_use_ = q_.structural;
        }
        return compose(set);
    }
    // Candidates this weak are no evidence: a first turn asks no model,
    // not even for a reading of the question.
    if (q_.history.empty() && too_weak(set)) return nothing_found(first_notes(set.notes));
    // After this block the set may hold a rewrite's or a probe's notes, or be unchanged; a
    // returned answer ends the run at once.
    if (!set.answerable()) {
        auto retried = retries(set);
        if (!retried) return fail(std::move(retried).error());
        if (retried.value()) return std::move(*retried.value());
    }
    // Closest notes are only shown beside a not-found answer and never reach the model as
    // evidence. If there are none either, compose still runs with an empty set.
    if (set.notes.empty()) {
        auto closest = steps_.closest(settings_, q_.question, found_->query_vector);
        if (!closest) return fail(std::move(closest).error());
        if (!closest.value().empty()) return nothing_found(closest.value());
    }
    return compose(set);
}

// The retries of a first search without confident notes, in order; the
// first that gives an answer ends the run.
AskResult<std::optional<AskAnswer>> Run::retries(WorkingSet& set) {
    if (set.notes.empty()) {
        auto corrected = corrected_retry(steps_, settings_, q_);
        // Returns both a fault and a finished answer; only an empty optional goes on to the next
        // retry.
        if (!corrected || corrected.value()) return corrected;
    }
    if (!settings_.has_model || !settings_.model) return std::optional<AskAnswer>{};

    const IntentReading reading =
        steps_.understand(settings_, q_.question, *settings_.model, q_.meta);
    // The model read the question as one for another route, so that plan is executed and its
    // answer is final, even a not-found one. Coverage, the not-found flag and the route name are
    // all replaced to fit that route.
    if (reading.plan && !std::holds_alternative<planner::plan::Semantic>(*reading.plan)) {
        auto executed = steps_.execute(settings_, *reading.plan, q_.question, q_.language,
                                       q_.category, reading.excludes, q_.confirmed);
        if (!executed) return fail(std::move(executed).error());
        const Retrieval& plan_retrieval = executed.value();
        state_.turn.coverage = coverage(plan_retrieval, plan_retrieval.entries,
                                        plan_retrieval.confident, std::nullopt);
        auto structural =
            steps_.structural(settings_, plan_retrieval, q_.question, q_.history, q_.meta, q_.sink);
        if (!structural) return fail(std::move(structural).error());
        state_.nothing_found = structural.value().not_found;
        AskAnswer answer = std::move(structural).value().answer;
        answer.route_name = static_cast<RouteName>(plan_retrieval.route);
        return std::optional(std::move(answer));
    }
    if (reading.rewritten_query &&
        !ascii_equal_ignoring_case(*reading.rewritten_query, q_.question)) {
        auto rewritten = steps_.search(settings_, *reading.rewritten_query);
        if (!rewritten) return fail(std::move(rewritten).error());
        // What the reading excludes is removed before the bands are compared, so an excluded note
        // cannot help the rewrite win.
        auto [kept, confident] = intent::fallback::applying_excludes_banded(
            reading.excludes, rewritten.value().entries, rewritten.value().confident,
            category_names(settings_.categories));
        // The rewrite must bring more confident notes, or any note at all when the set is empty.
        // Against three possibly-related notes, five others with none confident are turned down
        // and the set stays.
        if (confident > set.confident || (set.notes.empty() && !kept.empty()))
            set.take(std::move(kept), confident, reading.rewritten_query);
    }
    if (set.answerable()) return std::optional<AskAnswer>{};
    // Phrasings are tried in order and the first with a confident note wins; the rest are not
    // searched.
    for (const std::string& phrasing : steps_.probes(q_.question, *settings_.model, q_.meta)) {
        auto probed = steps_.search(settings_, phrasing);
        if (!probed) return fail(std::move(probed).error());
        if (probed.value().confident > 0) {
            set.take(std::move(probed).value().entries, probed.value().confident, phrasing);
            break;
        }
    }
    return std::optional<AskAnswer>{};
}

// A confident note that a newer note supersedes becomes the first
// possibly-related note instead.
void Run::demote_stale_assertion(WorkingSet& set) const {
    const auto* zone = rerank::zone_of(settings_.now);
    std::vector<rerank::select::ClusterKey> keys;
    // One key per note in the set's order, so the index the gate returns can be used on the notes
    // themselves.
    for (const Entry& note : set.notes)
        keys.push_back({note.text, rerank::local_day(zone, note.createdAt)});
    const auto stale = steps_.assertion_gate(set.confident, keys);
    // The index must lie inside the confident band; anything beyond it is already only possibly
    // related. This also covers a band of zero.
    if (!stale || stale->confident >= set.confident) return;
    const auto to_band_end = [&](auto& list) {
        if (list.size() != set.notes.size()) return;
        const auto at = list.begin() + static_cast<std::ptrdiff_t>(stale->confident);
        // With notes A, B, C, D confident, E related and B stale, the rotation gives A, C, D, B,
        // E. Lowering the count to 3 then makes B the first related note, with its score and group
        // moved along where those lists exist.
        std::rotate(at, at + 1, list.begin() + static_cast<std::ptrdiff_t>(set.confident));
    };
    to_band_end(set.scores);
    to_band_end(set.related);
    to_band_end(set.notes);
    --set.confident;
}

// Far below the reranker's floor even the best candidate is no evidence:
// the model is not asked on a first turn.
bool Run::too_weak(const WorkingSet& set) const {
    // Without one score per note there is nothing to judge by, so pinned or replaced sets, whose
    // scores were cleared, are never called too weak.
    if (set.confident != 0 || set.notes.empty() || set.scores.size() != set.notes.size() ||
        !settings_.reranker)
        return false;
    const float best = *std::max_element(set.scores.begin(), set.scores.end());
    // With a floor of 0 and a margin of 2, a best score of -2.5 is too weak, while exactly -2
    // still passes.
    return best < settings_.reranker->calibration()[0] - settings_.band_margin;
}

// Asks the user to choose when two notes conflict. Scores are passed to the pair search, so it
// depends on them still matching the notes after the demotion.
std::optional<AskAnswer> Run::clarifying_question(const WorkingSet& set) const {
    const auto keys = conflict_keys(settings_, set.notes);
    const auto pair = conflicting_pair(set.scores, keys, set.confident, settings_.band_margin);
    if (!pair) return std::nullopt;
    const std::string first = clarify_label(set.notes[pair->first].text);
    const std::string second = clarify_label(set.notes[pair->second].text);
    // Two equal labels would offer the same choice twice, so the question goes to the model
    // instead.
    if (first.empty() || first == second) return std::nullopt;
    AskAnswer answer = AskAnswer::make(localization::clarify_choice(first, second, q_.language), {},
                                       {set.notes[pair->first], set.notes[pair->second]});
    answer.clarify = answer.text;
    answer.clarify_options = {first, second};
    return answer;
}

AskResult<AskAnswer> Run::compose(WorkingSet& set) {
    // Comes first because it reorders the notes and may lower the confident count, which the
    // coverage, the conflict check and the prompt all read.
    demote_stale_assertion(set);

    std::optional<CoverageKind> kind;
    // These kinds describe the semantic search, so a structural list gets none. Otherwise a
    // missing vector takes precedence, and a lone confident note counts as partly read only above
    // 3500 estimated tokens; exactly 3500 does not.
    if (in_use_ == &found_->retrieval) {
        if (found_->words_only) {
            kind = CoverageKind::KeywordsOnly;
        } else if (set.confident == 1 && !set.notes.empty() &&
                   composer::budget::estimated_tokens(composer::prompt::annotated_text(
                       set.notes.front(), zoned_now(settings_.now))) > kWholeNoteTokens) {
            kind = CoverageKind::MatchedRegionOnly;
        }
    }
    state_.turn.coverage = coverage(*in_use_, set.notes, set.confident, kind);

    // Placed before the model check, so a conflict can be put to the user even when no model is
    // available. In a follow-up it is skipped.
    if (q_.history.empty() && settings_.clarify_conflicts) {
        if (auto clarify = clarifying_question(set)) return std::move(*clarify);
    }
    if (!settings_.model) return failed(LlmError::no_session(), first_notes(set.notes));
    auto turn = model_turn(settings_, q_, q_.question, set, in_use_);
    if (!turn) return failed(turn.error(), first_notes(set.notes));
    AskAnswer answer = std::move(turn).value();
    if (!answer.is_refusal()) {
        answer =
            composer::parse::attach_hedge_recovery(std::move(answer), set.notes, set.confident);
        // Shows the rewrite or probe that found the notes, unless it differs from the question
        // only in letter case.
        if (set.found_with && !ascii_equal_ignoring_case(*set.found_with, q_.question))
            answer.corrected_query = set.found_with;
        return answer;
    }
    // A refusal may come from a misspelt question, so the corrected spelling gets a turn before
    // the run gives up. A structural question skips this.
    if (!q_.structural) {
        auto corrected = corrected_retry(steps_, settings_, q_);
        if (!corrected) return fail(std::move(corrected).error());
        if (corrected.value()) return std::move(*corrected.value());
    }
    return nothing_found(first_notes(set.notes));
}

}  // namespace

// Has three outcomes: an error for a storage fault, an empty optional when the correction did not
// help and the caller should carry on, or a finished answer.
AskResult<std::optional<AskAnswer>> corrected_retry(const Steps& steps, const AskSettings& settings,
                                                    const SemanticQuestion& q) {
    const auto suggestion = steps.suggest(q.question, settings.vocabulary);
    // A suggestion that changes only letter case would repeat the same search, so it counts as no
    // suggestion.
    if (!suggestion || ascii_equal_ignoring_case(*suggestion, q.question))
        return std::optional<AskAnswer>{};
    auto found = steps.search(settings, *suggestion);
    if (!found) return fail(std::move(found).error());
    if (found.value().entries.empty() || !settings.model) return std::optional<AskAnswer>{};
    WorkingSet set;
    set.take(std::move(found).value().entries, found.value().confident, std::nullopt);
    auto turn = model_turn(settings, q, *suggestion, set, nullptr);
    // A model failure is treated like a refusal here. When called from a Run it is not lost: the
    // model is the logging one, so nothing_found can still report it.
    if (!turn || turn.value().is_refusal()) return std::optional<AskAnswer>{};
    AskAnswer answer = std::move(turn).value();
    answer.corrected_query = *suggestion;
    return std::optional(std::move(answer));
}

AskResult<SemanticOutcome> semantic_answer(const Steps& steps, const AskSettings& settings,
                                           const SemanticQuestion& q) {
    // Declared outside the run because the copied settings and the Run both point at it; it is
    // filled only when there is a model to wrap.
    std::optional<FailureLog> log;
    // A copy, so that the model can be swapped for the log without touching the caller's settings.
    AskSettings logged = settings;
    if (settings.model) logged.model = &log.emplace(*settings.model);
    SemanticRunState state;
    auto answered = Run(steps, logged, q, log ? &*log : nullptr, state).answer();
    // A fault leaves at once; the state gathered so far is dropped with it, as there is no answer
    // to attach it to.
    if (!answered) return fail(std::move(answered).error());
    SemanticOutcome out{std::move(answered).value(), std::nullopt, std::nullopt};
    // Each step takes the answer the previous one returned, so the order fixes how the additions
    // stack: conversation first, then the scope, then the coverage.
    if (state.turn.from_conversation)
        out.answer = AskAnswer::answering_from_conversation(std::move(out.answer), q.language);
    if (state.scope)
        out.answer = AskAnswer::disclosing_scope(std::move(out.answer), *state.scope, q.language);
    if (state.turn.coverage) {
        // The flag tells the coverage whether the run ended in "nothing found".
        auto [answer, part] =
            state.turn.coverage->attach(std::move(out.answer), state.nothing_found);
        out.answer = std::move(answer);
        out.part_topic = std::move(part);
    }
    if (log) {
        // Reported even when the run produced a good answer, because a retry may have succeeded
        // after an earlier model call failed.
        if (auto failure = log->last_failure()) out.failure = failure->second;
    }
    return out;
}

}  // namespace quorvane_ask::orchestrator
