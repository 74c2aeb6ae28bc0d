// AskState::answer: one question from its arguments to the page's record.
// The client exists only while the user is signed in and has agreed for
// this account; without it a question that needs the model still comes
// back with the notes the notebook gives, under a sign-in, consent or
// needs-pack request.
#include <date/tz.h>
#include <unicode/unistr.h>

#include <quorvane_ask/ask.hpp>
#include <quorvane_support/utf8.hpp>
#include <quorvane_support/white_space.hpp>

#include "ask/answer_record.hpp"
#include "ask/answering_llm.hpp"
#include "ask/ask_state.hpp"
#include "ask/host_reading.hpp"
#include "ask/keyword_only.hpp"
#include "ask/language_recognizer.hpp"
#include "ask/notebook_lease.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::ask {

namespace {

using error::BridgeError;
using quorvane_ask::AskLanguage;
using quorvane_ask::LlmError;
using quorvane_support::fail;
namespace plan = quorvane_ask::planner::plan;
namespace orchestrator = quorvane_ask::orchestrator;

// The HTTP client can be neither copied nor moved, so it is built in place.
struct Client {
    // Initialised directly by each constructor below, since the type has no move to fall back on.
    llm::HttpLlmClient http;
    // For an active session: the token goes into the client, and the retry limit comes from the
    // same `ClientSource` as the address and timing.
    Client(const ClientSource& source, std::string token, llm::UpstreamGate gate)
        : http(source.base, std::move(token), std::move(gate), source.timing) {
        http.set_max_retries(source.max_retries);
    }
    // For a session that cannot be used: the client is built around the error. `refusing` returns
    // by value, and guaranteed elision constructs that value in `http` itself; going through a
    // named local would need a move and would not compile.
    Client(const ClientSource& source, LlmError refusal, llm::UpstreamGate gate)
        : http(llm::HttpLlmClient::refusing(source.base, std::move(refusal), std::move(gate))) {}
};

// Pipeline runs the full answer, with or without a model. The other two only retrieve notes:
// RetrievalOnly adds a sign-in or consent request, NeedsPack the sentence about the search pack.
enum class Way { Pipeline, RetrievalOnly, NeedsPack };

// Picks the way from the plan, the state of the search pack and the presence of a client. For
// example, a Summary plan without a client gives RetrievalOnly, while a Category plan whose
// `model_composed` is false gives Pipeline even when signed out.
Way choose_way(const quorvane_ask::planner::AskPlan& p, bool fell_back, bool has_client,
               std::string_view question) {
    const Way by_client = has_client ? Way::Pipeline : Way::RetrievalOnly;
    const bool semantic = std::holds_alternative<plan::Semantic>(p);
    // Tested before the client matters: with the pack missing, a semantic question about the notes
    // gives NeedsPack even for a signed-in user. A question that is not about the notes does not
    // depend on the pack, so it is decided by the client alone.
    if (fell_back && semantic)
        return quorvane_ask::planner::v2::not_about_notes(quorvane_ask::bounded_question(question))
                   ? by_client
                   : Way::NeedsPack;
    // A semantic plan gets here only when the search models did not fall back.
    if (semantic || std::holds_alternative<plan::Summary>(p) ||
        std::holds_alternative<plan::Completed>(p))
        return by_client;
    // A category answer is composed in code unless the model writes it.
    if (const auto* category = std::get_if<plan::Category>(&p))
        return category->model_composed ? by_client : Way::Pipeline;
    // The remaining plans run in the pipeline without needing a client; `settings.model` is then
    // null.
    return Way::Pipeline;
}

// Installed as `settings.date_label`. A locale with no matching language is labelled in English,
// and the zone is checked again because `locate_zone` throws on a name it does not know.
std::string dated(const quorvane_ask::ZonedNow& now, std::string_view locale) {
    const AskLanguage language =
        quorvane_ask::localization::language_for_date_locale(locale).value_or(AskLanguage::En);
    // `floor` rounds towards the past on both sides of 1970, where a plain duration cast rounds
    // towards zero: half a millisecond before the epoch becomes -1 ms, not 0.
    const date::zoned_time<std::chrono::milliseconds> when(
        date::locate_zone(zone_or_utc(now.zone)),
        std::chrono::floor<std::chrono::milliseconds>(now.instant));
    return quorvane_ask::dates::label::full_date(when, language);
}

// The record of a question asked of an empty notebook without the model.
AnswerDto empty_notebook(const orchestrator::Retrieval& r, std::string_view planned) {
    AnswerDto out;
    constexpr int kEmptyNotebookLine = 5;
    // The coverage line is the only sentence in this record, because `text` stays empty. Every
    // count is zero and there is no "see all".
    out.coverage = CoverageDto{
        "emptyNotebook",
        0,
        0,
        0,
        false,
        quorvane_ask::localization::coverage_line(kEmptyNotebookLine, 0, 0, 0, "", r.language),
        std::nullopt};
    AskCountsDto counts;
    counts.answered_route = std::string(planned);
    out.counts = counts;
    out.route = std::string(planned);
    out.language = std::string(quorvane_ask::code(r.language));
    return out;
}

// One question's inputs, gathered so that each way of answering can share them. All but the client
// pointer and the pack message are references to locals of `AskState::answer` or to its request,
// so a Question must not outlive that call. `client` is null when no client was built.
struct Question {
    const quorvane_ask::GenerationPin& pin;
    AnswerRequest& request;
    AnswerHost& host;
    const quorvane_ask::AskSettings& settings;
    const PlannedRoute& planned;
    const History& history;
    Client* client;
    std::string pack_message;

    std::uint8_t planned_index() const { return quorvane_ask::planner::route_index(planned.plan); }

    // Status 401 and a missing session both lead to a sign-in request; any other status, such as
    // 500, stays a failure.
    bool needs_sign_in(const quorvane_ask::AskError& e) const {
        const auto* llm = std::get_if<LlmError>(&e.cause);
        if (!llm) return false;
        const auto* http = llm->get_if<LlmError::Http>();
        return (http && http->status == 401) || llm->is<LlmError::NoSession>();
    }

    // A pipeline error as the command sees it.
    BridgeError failure(const quorvane_ask::AskError& e) const {
        // Cancellation is picked out first, otherwise it would be reported as a pipeline failure
        // with its text.
        const auto* llm = std::get_if<LlmError>(&e.cause);
        if (llm && llm->is<LlmError::Cancelled>()) return BridgeError::ask_ended();
        return BridgeError::ask(e.to_string());
    }

    // Runs retrieval afresh, because the failed answer left only an error and no notes to show
    // beside the request. If retrieval fails too, its error is returned.
    AnswerResult sign_in_request() const {
        auto retrieval = host.pipeline.retrieval(settings, request.question, history);
        if (!retrieval) return fail(failure(retrieval.error()));
        return inner::needs_auth_answer(*retrieval, planned_index());
    }

    // The full answer. An error that signing in would cure becomes a sign-in record instead of a
    // failed command.
    AnswerResult through_pipeline() const {
        quorvane_ask::DeltaSink::Callback on_delta;
        // Without a page callback `on_delta` stays empty. The pin is checked for each piece of
        // text, since the notebook can be switched while the answer is still arriving.
        if (request.on_delta)
            on_delta = [this](std::string_view text) {
                // Text of a notebook that was switched away is never shown.
                if (!pin.stale()) request.on_delta(text);
                return false;
            };
        auto answered = host.pipeline.answer(settings, request.question, history,
                                             cited_ids(request.previously_cited), on_delta);
        if (answered) {
            const auto& a = *answered;
            // The pipeline may answer by another route than the planned one, so the route it
            // reports wins; the plan's index stands in when it reports none.
            const std::uint8_t route =
                a.route_name ? static_cast<std::uint8_t>(*a.route_name) : planned_index();
            return inner::answer_dto(a, route, planned.language);
        }
        // Must come before `failure`, which would turn a 401 into an ordinary error.
        if (needs_sign_in(answered.error())) return sign_in_request();
        return fail(failure(answered.error()));
    }

    // Answers from retrieval alone and never calls the model. The pack case is settled first, so
    // it applies to an empty notebook as well.
    AnswerResult without_pipeline(bool needs_pack) const {
        auto retrieval = host.pipeline.retrieval(settings, request.question, history);
        if (!retrieval) return fail(failure(retrieval.error()));
        const auto& r = *retrieval;
        if (needs_pack) {
            // Starts from the same record as a sign-in request, so the parts that would make it
            // one are overwritten below.
            AnswerDto out = inner::needs_auth_answer(r, r.route);
            out.text = pack_sentence(pack_message);
            out.notice = "needsPack";
            // At most four notes are shown, and the bound keeps the end iterator inside the list:
            // 9 entries give 4, 2 entries give 2.
            const std::size_t shown = std::min<std::size_t>(r.entries.size(), 4);
            out.closest = inner::entry_dtos({r.entries.begin(), r.entries.begin() + shown});
            out.possibly_related.clear();
            out.needs_auth = false;
            return out;
        }
        // Returned before any request is made, so an empty notebook asks for neither sign-in nor
        // consent.
        if (r.notebook_empty) return empty_notebook(r, route_name_at(planned_index()));
        AnswerDto out = inner::needs_auth_answer(r, planned_index());
        // An active or unavailable session would have produced a client if cloud use were
        // permitted. Being here with such a session therefore means that permission is what is
        // lacking.
        if (!std::holds_alternative<SessionAbsent>(request.session)) {
            // Signed in, but the answering service is not allowed for this account.
            out.needs_auth = false;
            out.needs_consent = true;
            out.text.clear();
        }
        return out;
    }

    // Last touches for a successful record, whichever way produced it. Must run while the client
    // is alive, because truncation and the upstream limit are read from it.
    void finish(AnswerDto& out) const {
        // The chip belongs to the plan, so an answer that ended on another route does not carry
        // it.
        if (out.route == route_name_at(planned_index()))
            if (auto chip = quorvane_ask::StarterChipKey::from_plan(planned.plan))
                out.starter_chip = std::string(chip->wire_name());
        if (out.counts) out.counts->clipped = client && client->http.truncated();
        if (!client || out.notice != std::optional<std::string>("modelUnavailable")) return;
        // A known wait is passed on in seconds. Without a usable wait the record is present but
        // holds no number, which tells the page "busy" without a time; any other kind leaves
        // `upstream_busy` absent.
        const auto limit = client->http.upstream_limit();
        if (limit.kind == llm::UpstreamLimit::Kind::Wait)
            out.upstream_busy = UpstreamBusyDto{limit.wait_seconds};
        else if (limit.kind == llm::UpstreamLimit::Kind::NoUsableWait)
            out.upstream_busy = UpstreamBusyDto{};
    }
};

}  // namespace

// Returns a name taken from the time zone database, or "UTC" when the name is absent, empty or not
// found.
std::string zone_or_utc(const std::optional<std::string>& name) {
    if (!name || name->empty()) return "UTC";
    try {
        return date::locate_zone(*name)->name();
    } catch (const std::exception&) {
        return "UTC";
    }
}

// Makes one sentence of an error text: " pack is damaged.. " becomes "Pack is damaged.". Text that
// is empty or only dots gives just ".".
std::string pack_sentence(std::string_view message) {
    std::string_view text = quorvane_support::white_space::trim(message);
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);
    std::string out;
    if (!text.empty()) {
        const auto first = quorvane_support::utf8::decode(text, 0);
        // A whole string is uppercased rather than one code point, because the result can be
        // longer: "ß" becomes "SS". The rest is then appended from `first.length`, which counts
        // bytes.
        icu::UnicodeString upper(static_cast<UChar32>(first.scalar));
        upper.toUpper();
        upper.toUTF8String(out);
        out.append(text.substr(first.length));
    }
    out.push_back('.');
    return out;
}

// Returns a copy made under the lock, so a question works with one set of facts from start to end
// and does not hold the lock while it runs.
AnswerHost AskState::host() const {
    std::lock_guard lock(host_mutex_);
    return host_;
}

// Takes effect from the next question; those already running keep their own copy.
void AskState::set_host(AnswerHost host) {
    std::lock_guard lock(host_mutex_);
    host_ = std::move(host);
}

// Builds the client, models and settings, plans the route, then answers. The order of the locals
// matters: `settings` keeps raw pointers to the lease, the models and the LLM, and the client
// points at the pin, so what is pointed at is declared first and destroyed last.
AnswerResult AskState::answer(state::NotebookState& notebook, AnswerRequest request) {
    AnswerHost facts = host();
    NotebookLease lease(notebook);
    // The question's own pin, so that a wait for a busy service ends once
    // the notebook is switched.
    const quorvane_ask::GenerationPin pin = quorvane_ask::GenerationPin::of(lease);

    // Stays empty without permission or without a session. An unavailable session still gets a
    // client, so the question goes to the pipeline and is not mistaken for a signed-out one.
    std::optional<Client> client;
    if (request.cloud_permitted) {
        if (auto* active = std::get_if<SessionActive>(&request.session)) {
            client.emplace(facts.clients, active->token, upstream_gate);
            if (request.binding) client->http.set_binding(request.binding);
            client->http.set_renewer(active->renew);
        } else if (auto* unavailable = std::get_if<SessionUnavailable>(&request.session)) {
            client.emplace(facts.clients, unavailable->error, upstream_gate);
        }
        if (client) client->http.set_pin(&pin);
    }
    // The request lets go of the binding here; a client that needs it was given it above.
    request.binding.reset();

    const History history = inner::to_messages(request.history);

    // Shared ownership keeps the embedder and reranker alive for the whole question, although
    // `settings` holds them as bare pointers.
    std::shared_ptr<const LoadedModels> models;
    std::string pack_message;
    bool fell_back = false;
    if (auto opened = loaded()) {
        models = *opened;
    } else if (opened.error().is(BridgeError::Variant::Ask)) {
        // Keywords alone: every plan is still answered, and a semantic
        // question about the notes says which pack is missing or damaged.
        // A copy that never had the English pack answers as the basic
        // engine, with no pack sentence: the input bar already says which
        // engine this is, and there is nothing to repair.
        const bool never_installed =
            packs && packs->active() == models::SearchPack::English && packs->english_absent();
        fell_back = !never_installed;
        // Filled in both cases but shown only by NeedsPack, which `choose_way` cannot return while
        // `fell_back` is false.
        pack_message = opened.error().text();
        auto fallback = std::make_shared<LoadedModels>();
        fallback->multilingual = packs && packs->active() == models::SearchPack::Multilingual;
        fallback->embedder = std::make_shared<KeywordOnly>(fallback->multilingual);
        models = std::move(fallback);
    } else {
        // Any other error ends the command; only an Ask error is replaced by keyword search.
        return fail(std::move(opened).error());
    }

    std::optional<AnsweringLlm> model;
    if (client) model.emplace(client->http);

    const Cld2Recognizer recognizer;
    const auto hint =
        host_reading::of_question(request.question, recognizer, request.preferred_languages);
    const bool reembedding = packs && packs->running.load();
    // One snapshot supplies the categories, their vectors and the vocabulary, so the three match
    // even if the engine state is replaced meanwhile.
    const std::shared_ptr<const EngineState> snapshot = engine();

    auto now = facts.clock();
    if (!now) return fail(std::move(now).error());

    quorvane_ask::AskSettings settings = quorvane_ask::desktop_defaults();
    settings.list_answers = request.list_answers;
    settings.now = {std::chrono::time_point_cast<std::chrono::system_clock::duration>(*now),
                    zone_or_utc(facts.zone_name())};
    settings.language_hint = hint;
    settings.reembedding = reembedding;
    settings.lease = &lease;
    settings.embedder = models->embedder.get();
    settings.categories = snapshot->categories;
    settings.category_vectors = snapshot->category_vectors;
    settings.detect_language = [](std::string_view text) {
        return quorvane_ask::localization::detect(text);
    };
    settings.vocabulary = snapshot->vocabulary;
    settings.date_label = dated;
    settings.reranker = models->reranker.get();
    settings.model = model ? &*model : nullptr;
    settings.has_model = settings.model != nullptr;
    settings.week_start = facts.week_start;

    // Planned with the same settings that the answer will use, including whether there is a model.
    const PlannedRoute planned = facts.pipeline.route(settings, request.question, history);
    const Question q{
        pin, request, facts, settings, planned, history, client ? &*client : nullptr, pack_message};
    // The lambda gathers every way into one result, so `finish` is applied in a single place.
    // NeedsPack leaves the switch for the last return.
    AnswerResult out = [&] {
        switch (choose_way(planned.plan, fell_back, client.has_value(), request.question)) {
            case Way::Pipeline:
                return q.through_pipeline();
            case Way::RetrievalOnly:
                return q.without_pipeline(false);
            case Way::NeedsPack:
                break;
        }
        return q.without_pipeline(true);
    }();
    if (out) q.finish(*out);
    return out;
}

}  // namespace quorvane::ask
