#include "orchestrator/semantic_answer.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "orchestrator/clarify.hpp"
#include "orchestrator/clock.hpp"
#include "orchestrator/local_days.hpp"
#include "quorvane_ask/composer/parse.hpp"
#include "quorvane_ask/failure_answer.hpp"
#include "quorvane_ask/localization/lines.hpp"
#include "quorvane_ask/pinned_llm.hpp"
#include "quorvane_ask/planner/question_classes.hpp"
#include "quorvane_ask/referents.hpp"
#include "quorvane_ml/reranker.hpp"

namespace quorvane_ask::orchestrator {

namespace {

using quorvane_support::fail;

// The composer's budgets: the whole prompt, and per confident and per
// possibly-related note.
constexpr std::uint64_t kTokenBudget = 3500;
constexpr std::uint64_t kConfidentLimit = 400;
constexpr std::uint64_t kRelatedLimit = 120;

// The notes one run answers from, replaced only as a whole.
struct WorkingSet {
    std::vector<Entry> notes;
    std::size_t confident = 0;
    std::vector<float> scores;                // one per note, or none
    std::vector<std::vector<Entry>> related;  // one group per note, or none
    std::optional<std::string> found_with;

    static WorkingSet of(const Retrieval& r) {
        return {r.entries, static_cast<std::size_t>(r.confident), r.scores, r.groups, {}};
    }
    bool answerable() const { return !notes.empty() && confident > 0; }
    // Taking another search's notes: its scores and groups no longer apply.
    void take(std::vector<Entry> found, std::size_t band, std::optional<std::string> query) {
        notes = std::move(found);
        confident = std::min(band, notes.size());
        scores.clear();
        related.clear();
        found_with = std::move(query);
    }
};

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::vector<Entry> first_notes(const std::vector<Entry>& notes) {
    return {notes.begin(), notes.begin() + std::min(notes.size(), kFailureNotes)};
}

composer::prompt::CategoryNames names_by_id(const std::map<std::string, std::string>& by_text) {
    composer::prompt::CategoryNames out;
    for (const auto& [id, name] : by_text) {
        if (auto uuid = Uuid::parse(id)) out.emplace(std::move(*uuid), name);
    }
    return out;
}

// One model turn over the set. With `topic`, the possibly-related groups and
// the topic collapse's scope line go with it; a retry's turn has neither.
LlmResult<AskAnswer> model_turn(const AskSettings& settings, const SemanticQuestion& q,
                                std::string_view question, const WorkingSet& set,
                                const Retrieval* topic) {
    const bool with_scope_line = topic != nullptr;
    const auto names = names_by_id(category_names(settings.categories));
    const auto abouts = names_by_id(category_abouts(settings.categories));
    composer::prompt::PromptInputs inputs;
    inputs.confident = set.confident;
    inputs.question = std::string(question);
    inputs.entries = set.notes;
    inputs.now = zoned_now(settings.now);
    inputs.category_names = &names;
    inputs.category_abouts = &abouts;
    if (with_scope_line) inputs.histories = set.related;
    inputs.token_budget = kTokenBudget;
    inputs.confident_limit = kConfidentLimit;
    inputs.related_limit = kRelatedLimit;
    inputs.list_shaped = planner::v2::list_shaped(question);
    inputs.language = q.language;
    if (topic && topic->topic_collapse) {
        const auto total = topic->topic_collapse->topic_size;
        const auto shown = topic->topic_collapse->kept;
        inputs.what = shown >= total
                          ? "all " + std::to_string(total) + " notes on this topic"
                          : "the " + std::to_string(shown) + " most relevant of " +
                                std::to_string(total) +
                                " notes on this topic (pinned items, to-dos and reminders kept "
                                "first; near-duplicates collapsed)";
    }
    return composer::run(inputs, q.history, *settings.model, q.meta, q.sink);
}

// One run of the semantic path: the settings it reads (with the failure log
// as its model), the question, and what the steps set on the way.
class Run {
public:
    Run(const Steps& steps, const AskSettings& settings, const SemanticQuestion& q, FailureLog* log,
        SemanticRunState& state)
        : steps_(steps), settings_(settings), q_(q), log_(log), state_(state) {}

    AskResult<AskAnswer> answer();

private:
    AskResult<std::optional<AskAnswer>> retries(WorkingSet& set);
    AskResult<AskAnswer> compose(WorkingSet& set);
    AskResult<AskAnswer> nothing_found(const std::vector<Entry>& shown);
    AskResult<AskAnswer> failed_turn(const LlmError& error, const std::vector<Entry>& found);
    void demote_stale_assertion(WorkingSet& set) const;
    std::optional<AskAnswer> clarifying_question(const WorkingSet& set) const;
    bool too_weak(const WorkingSet& set) const;

    const Steps& steps_;
    const AskSettings& settings_;
    const SemanticQuestion& q_;
    FailureLog* log_;
    SemanticRunState& state_;
    std::optional<std::string> category_empty_;
    const Retrieval* topic_ = nullptr;  // the retrieval whose topic collapse a scope line names
};

AskResult<AskAnswer> Run::failed_turn(const LlmError& error, const std::vector<Entry>& found) {
    if (state_.from_conversation) {
        state_.from_conversation = false;
        return ask_failure(error, q_.language, {});
    }
    return ask_failure(error, q_.language, found);
}

// A recorded model failure outranks "nothing found": the user learns the
// service failed rather than that the notes hold nothing.
AskResult<AskAnswer> Run::nothing_found(const std::vector<Entry>& shown) {
    if (log_) {
        if (auto failure = log_->last_failure()) return failed_turn(failure->second, shown);
    }
    state_.nothing_found = true;
    AskAnswer answer = category_empty_ ? AskAnswer::make(*category_empty_)
                                       : AskAnswer::refusing(RefusalKind::NotFound, q_.language);
    return AskAnswer::with_closest(std::move(answer), shown);
}

AskResult<AskAnswer> Run::answer() {
    auto retrieved = steps_.semantic(settings_, q_.question, q_.history, q_.language, q_.category,
                                     q_.confirmed, q_.structural != nullptr);
    if (!retrieved) return fail(std::move(retrieved).error());
    const Retrieval& retrieval = retrieved.value();
    topic_ = &retrieval;
    if (retrieval.unhonoured_scope) state_.scope = retrieval.unhonoured_scope;

    if (!q_.structural && retrieval.corpus_count == 0 && !retrieval.notebook_empty && q_.category) {
        for (const AskCategoryRef& c : settings_.categories) {
            if (c.id == *q_.category) {
                category_empty_ = localization::empty_category(c.name, q_.language);
                break;
            }
        }
    }

    WorkingSet set = WorkingSet::of(retrieval);
    if (auto referent = referents::resolve(q_.question, q_.cited)) {
        auto [notes, confident] = referents::pin(*referent, set.notes, set.confident);
        set.take(std::move(notes), confident, std::nullopt);
    }
    if (!q_.history.empty() && !q_.structural && !q_.cited.empty() && set.notes.empty()) {
        set.take(q_.cited, std::min<std::size_t>(settings_.confident_cap, q_.cited.size()),
                 std::nullopt);
        state_.from_conversation = true;
    }

    if (q_.structural) {
        if (set.confident == 0) {
            set.take(q_.structural->entries, 0, std::nullopt);
            topic_ = q_.structural;
        }
        return compose(set);
    }
    if (!set.answerable()) {
        auto retried = retries(set);
        if (!retried) return fail(std::move(retried).error());
        if (retried.value()) return std::move(*retried.value());
    }
    if (set.notes.empty()) {
        auto closest = steps_.closest(settings_, q_.question, q_.category);
        if (!closest) return fail(AskError{LlmError::cancelled()});
        if (!closest->empty()) return nothing_found(*closest);
    }
    return compose(set);
}

// The retries of a first search without confident notes, in order; the
// first that gives an answer ends the run.
AskResult<std::optional<AskAnswer>> Run::retries(WorkingSet& set) {
    if (set.notes.empty()) {
        auto corrected = corrected_retry(steps_, settings_, q_);
        if (!corrected || corrected.value()) return corrected;
    }
    if (!settings_.has_model || !settings_.model) return std::optional<AskAnswer>{};

    const IntentReading reading =
        steps_.understand(settings_, q_.question, *settings_.model, q_.meta);
    if (reading.plan && !std::holds_alternative<planner::plan::Semantic>(*reading.plan)) {
        auto executed = steps_.execute(settings_, *reading.plan, q_.question, q_.language,
                                       q_.category, reading.excludes, q_.confirmed);
        if (!executed) return fail(std::move(executed).error());
        auto structural = steps_.structural(settings_, executed.value(), q_.question, q_.history,
                                            q_.meta, q_.sink);
        if (!structural) return fail(std::move(structural).error());
        state_.nothing_found = structural.value().nothing_found;
        AskAnswer answer = std::move(structural).value().answer;
        answer.route_name = static_cast<RouteName>(executed.value().route);
        return std::optional(std::move(answer));
    }
    if (reading.query && !ascii_equal_ignoring_case(*reading.query, q_.question)) {
        auto found = steps_.search(settings_, *reading.query, q_.language, q_.category);
        if (!found) return fail(std::move(found).error());
        const Retrieval kept = steps_.exclude(std::move(found).value(), reading.excludes);
        if (kept.confident > set.confident || (set.notes.empty() && !kept.entries.empty()))
            set.take(kept.entries, kept.confident, reading.query);
    }
    if (set.answerable()) return std::optional<AskAnswer>{};
    for (const std::string& phrasing :
         steps_.probes(settings_, q_.question, *settings_.model, q_.meta)) {
        auto found = steps_.search(settings_, phrasing, q_.language, q_.category);
        if (!found) return fail(std::move(found).error());
        if (found.value().confident > 0) {
            set.take(found.value().entries, found.value().confident, phrasing);
            break;
        }
    }
    return std::optional<AskAnswer>{};
}

// A confident note that a newer note contradicts becomes the first
// possibly-related note instead.
void Run::demote_stale_assertion(WorkingSet& set) const {
    std::vector<ClusterKey> keys;
    for (const Entry& note : set.notes)
        keys.push_back({note.text, local_day_number(settings_.now, note.createdAt)});
    const auto stale = steps_.assertion_gate(set.confident, keys);
    if (!stale || *stale >= set.confident) return;
    const auto move_last = [&](auto& list) {
        if (list.size() != set.notes.size()) return;
        std::rotate(list.begin() + static_cast<std::ptrdiff_t>(*stale),
                    list.begin() + static_cast<std::ptrdiff_t>(*stale) + 1,
                    list.begin() + static_cast<std::ptrdiff_t>(set.confident));
    };
    move_last(set.scores);
    move_last(set.related);
    move_last(set.notes);
    --set.confident;
}

// Far below the reranker's floor even the best candidate is no evidence:
// the model is not asked on a first turn.
bool Run::too_weak(const WorkingSet& set) const {
    if (set.confident != 0 || set.notes.empty() || set.scores.size() != set.notes.size() ||
        !settings_.reranker)
        return false;
    const float best = *std::max_element(set.scores.begin(), set.scores.end());
    return best < settings_.reranker->calibration()[0] - settings_.band_margin;
}

std::optional<AskAnswer> Run::clarifying_question(const WorkingSet& set) const {
    const auto keys = conflict_keys(settings_, set.notes);
    const auto pair = conflicting_pair(set.scores, keys, set.confident, settings_.band_margin);
    if (!pair) return std::nullopt;
    const std::string first = clarify_label(set.notes[pair->first].text);
    const std::string second = clarify_label(set.notes[pair->second].text);
    if (first.empty() || first == second) return std::nullopt;
    AskAnswer answer = AskAnswer::make(localization::clarify_choice(first, second, q_.language), {},
                                       {set.notes[pair->first], set.notes[pair->second]});
    answer.clarify = answer.text;
    answer.clarify_options = {first, second};
    return answer;
}

AskResult<AskAnswer> Run::compose(WorkingSet& set) {
    demote_stale_assertion(set);
    if (q_.history.empty()) {
        if (too_weak(set)) return nothing_found(first_notes(set.notes));
        if (settings_.clarify_conflicts) {
            if (auto clarify = clarifying_question(set)) return std::move(*clarify);
        }
    }
    if (!settings_.model) {
        const bool conversation = state_.from_conversation;
        state_.from_conversation = false;
        return ask_failure(LlmError::no_session(), q_.language,
                           conversation ? std::vector<Entry>{} : first_notes(set.notes));
    }
    auto turn = model_turn(settings_, q_, q_.question, set, topic_);
    if (!turn) return failed_turn(turn.error(), first_notes(set.notes));
    AskAnswer answer = std::move(turn).value();
    if (!answer.is_refusal()) {
        answer =
            composer::parse::attach_hedge_recovery(std::move(answer), set.notes, set.confident);
        if (set.found_with && !ascii_equal_ignoring_case(*set.found_with, q_.question))
            answer.corrected_query = set.found_with;
        return answer;
    }
    if (!q_.structural) {
        auto corrected = corrected_retry(steps_, settings_, q_);
        if (!corrected) return fail(std::move(corrected).error());
        if (corrected.value()) return std::move(*corrected.value());
    }
    return nothing_found(first_notes(set.notes));
}

}  // namespace

AskResult<std::optional<AskAnswer>> corrected_retry(const Steps& steps, const AskSettings& settings,
                                                    const SemanticQuestion& q) {
    const auto suggestion = steps.suggest(q.question, settings.vocabulary);
    if (!suggestion || ascii_equal_ignoring_case(*suggestion, q.question))
        return std::optional<AskAnswer>{};
    auto found = steps.search(settings, *suggestion, q.language, q.category);
    if (!found) return fail(std::move(found).error());
    if (found.value().entries.empty() || !settings.model) return std::optional<AskAnswer>{};
    WorkingSet set;
    set.take(found.value().entries, found.value().confident, std::nullopt);
    auto turn = model_turn(settings, q, *suggestion, set, nullptr);
    if (!turn || turn.value().is_refusal()) return std::optional<AskAnswer>{};
    AskAnswer answer = std::move(turn).value();
    answer.corrected_query = *suggestion;
    return std::optional(std::move(answer));
}

AskResult<SemanticOutcome> semantic_answer(const Steps& steps, const AskSettings& settings,
                                           const SemanticQuestion& q) {
    std::optional<FailureLog> log;
    AskSettings logged = settings;
    if (settings.model) logged.model = &log.emplace(*settings.model);
    SemanticRunState state;
    auto answered = Run(steps, logged, q, log ? &*log : nullptr, state).answer();
    if (!answered) return fail(std::move(answered).error());
    AskAnswer answer = std::move(answered).value();
    if (state.from_conversation)
        answer = AskAnswer::answering_from_conversation(std::move(answer), q.language);
    if (state.scope)
        answer = AskAnswer::disclosing_scope(std::move(answer), *state.scope, q.language);
    SemanticOutcome out{std::move(answer), std::nullopt};
    if (log) {
        if (auto failure = log->last_failure()) out.failure = failure->second;
    }
    return out;
}

}  // namespace quorvane_ask::orchestrator
