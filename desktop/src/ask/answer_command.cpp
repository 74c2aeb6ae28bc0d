/*
 * Connects the page's "ask_answer" call to `AskState::answer`. The handler reads its arguments and
 * shared states, then builds the request and runs the question off the calling thread, with
 * partial text going out as events. `answering` wraps that work and turns a pipeline failure or a
 * panic into an ordinary answer record, so the page gets an error only for other faults.
 */
#include "ask/answer_command.hpp"

#include <quorvane_ask/languages.hpp>

#include "ask/answer_record.hpp"
#include "ask/ask_state.hpp"
#include "ask/commands.hpp"
#include "ask/host_reading.hpp"
#include "auth/auth_state.hpp"
#include "diag/log.hpp"
#include "offload/off_thread.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::ask {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;
using quorvane_support::Result;

// Runs off the thread as well, so a failure during detection comes back as a result and ends in
// English instead of replacing the answer being prepared.
quorvane_ask::AskLanguage language_or_english(std::string_view question) {
    auto detected = offload::off_thread([&]() -> Result<quorvane_ask::AskLanguage, BridgeError> {
        const Cld2Recognizer recognizer;
        return quorvane_ask::localization::detect_question_with(
            question, host_reading::of_question(question, recognizer, {}));
    });
    return detected ? *detected : quorvane_ask::AskLanguage::En;
}

// Arguments and states are read before `answering` starts, so a malformed call fails as a command
// error and is not shown as an unavailable service.
Answer ask_answer(Invocation& call) {
    auto question = QV_TRY(call.arg<std::string>("question"));
    auto history = QV_TRY(call.arg_with<std::vector<ChatMessageDto>>("history", read_history));
    auto cloud_allowed = QV_TRY(call.arg<bool>("cloudAllowed"));
    auto previous = QV_TRY(call.arg<std::vector<std::string>>("previousCited"));
    auto request_id = QV_TRY(call.arg<std::string>("requestId"));
    auto consent_account = QV_TRY(call.optional_arg<std::string>("consentAccount"));
    auto ask = QV_TRY(call.state<AskState>("ask"));
    auto notebook = QV_TRY(call.state<state::NotebookState>("notebook"));
    auto account = QV_TRY(call.state<auth::AuthState>("account"));
    auto& events = call.events();
    const std::string window = call.window();

    auto answered = answering(question, [&] {
        return offload::off_thread([&]() -> AnswerResult {
            // Read once and used for both the consent check and the session, so that both judge
            // the same sign-in.
            const auto bearer = account->current_bearer_with_margin(0);
            AnswerRequest request;
            // Needs the page's switch and a consent that belongs to this account. With the switch
            // on but consent given for another account this is false, and no client is built.
            request.cloud_permitted =
                cloud_allowed && account->consent_belongs_at(bearer.first, consent_account);
            request.session = session_for_ask(*account, bearer);
            request.binding = account->binding();
            request.question = question;
            // Moved out of the handler's locals, which is sound because `answering` calls its work
            // exactly once.
            request.history = std::move(history);
            request.previously_cited = std::move(previous);
            request.list_answers = true;
            request.preferred_languages = preferred_languages(call.states());
            request.on_delta = [&](std::string_view text) {
                try {
                    events.emit("ask:delta", dispatch::EventTarget::window(window),
                                to_json(AskDeltaEvent{request_id, std::string(text)}));
                } catch (...) {
                    // A page that cannot be reached misses the text so far;
                    // the answer itself still arrives.
                }
            };
            return ask->answer(*notebook, std::move(request));
        });
    });
    if (!answered) return std::move(answered).error();
    return Answer::value(to_json(*answered));
}

}  // namespace

AnswerResult answering(std::string_view question, const std::function<AnswerResult()>& work) {
    AnswerResult out = work();
    if (out) return out;
    const BridgeError& e = out.error();
    const bool panicked = e.is(BridgeError::Variant::Panicked);
    // Only a panic or an Ask error is replaced; anything else goes back unchanged.
    if (!panicked && !e.is(BridgeError::Variant::Ask)) return out;
    diag::warn("ask", "core_failed",
               {{"kind", panicked ? diag::Value::word("panic") : diag::Value::word("core_error")}});
    // Not a refusal: the notes were never read, so "nothing found" would be
    // untrue. The page keeps this answer as unfinished and offers to ask again.
    const auto language = language_or_english(question);
    // The plan is not known at this point, so the record gets route index 0.
    return inner::answer_dto(quorvane_ask::AskAnswer::model_unavailable_in(language, {}), 0,
                             language);
}

quorvane_support::Result<void, std::string> register_answer_command(
    dispatch::Dispatcher& dispatcher) {
    return dispatcher.register_command("ask_answer", ask_answer);
}

}  // namespace quorvane::ask
