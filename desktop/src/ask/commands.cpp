/*
 * Decodes the arguments of the ask commands, runs their work through offload::off_thread and turns
 * the outcome into an Answer. Arguments and state are resolved first, so a bad call returns before
 * any work is handed over. The work captures the handler's locals by reference, and each handler
 * takes its result before those locals go away.
 */
#include "ask/commands.hpp"

#include <quorvane_ask/ask.hpp>

#include "ask/host_reading.hpp"
#include "dto/category.hpp"
#include "models/stt_models.hpp"
#include "offload/off_thread.hpp"

namespace quorvane::ask {

namespace {

using dispatch::Answer;
using dispatch::ArgDecode;
using dispatch::Invocation;
using error::BridgeError;
using quorvane_support::fail;
using quorvane_support::Result;

// All or nothing: the first element that does not read fails the whole list with its own message.
// An empty array is valid and gives an empty list.
Result<std::vector<dto::CategoryDto>, std::string> read_categories(const nlohmann::json& value) {
    if (!value.is_array()) return fail(dispatch::mismatch(value, "a sequence"));
    std::vector<dto::CategoryDto> out;
    for (const auto& item : value) {
        auto one = dto::read_category(item);
        if (!one) return fail(std::move(one).error().message);
        out.push_back(std::move(*one));
    }
    return out;
}

// Same rule as read_categories, except that the element reader's error is already a plain string
// and is passed on as it is.
Result<std::vector<VocabularyTerm>, std::string> read_terms(const nlohmann::json& value) {
    if (!value.is_array()) return fail(dispatch::mismatch(value, "a sequence"));
    std::vector<VocabularyTerm> out;
    for (const auto& item : value) {
        auto one = read_vocabulary_term(item);
        if (!one) return fail(std::move(one).error());
        out.push_back(std::move(*one));
    }
    return out;
}

Answer ask_set_categories(Invocation& call) {
    auto categories =
        QV_TRY(call.arg_with<std::vector<dto::CategoryDto>>("categories", read_categories));
    auto ask = QV_TRY(call.state<AskState>("ask"));
    // The `true` only marks success. An error from set_categories leaves the lambda early and
    // comes back through `set.error()`; success answers null.
    auto set = offload::off_thread([&]() -> Result<bool, BridgeError> {
        QV_TRY_VOID(ask->set_categories(categories));
        return true;
    });
    if (!set) return set.error();
    return nullptr;
}

Answer ask_set_vocabulary(Invocation& call) {
    auto terms = QV_TRY(call.arg_with<std::vector<VocabularyTerm>>("terms", read_terms));
    auto ask = QV_TRY(call.state<AskState>("ask"));
    auto set = offload::off_thread([&]() -> Result<bool, BridgeError> {
        ask->set_vocabulary(terms);
        return true;
    });
    if (!set) return set.error();
    return nullptr;
}

Answer ask_question_language(Invocation& call) {
    // A question that does not decode still fails the command; the fall back to English covers
    // only the work below.
    auto question = QV_TRY(call.arg<std::string>("question"));
    auto& states = call.states();
    auto language = offload::off_thread([&]() -> Result<std::string, BridgeError> {
        const Cld2Recognizer recognizer;
        // The hint may be empty, in which case detection goes by the question alone. Preferences
        // are read again on each call, so a change in them needs no restart.
        const auto hint =
            host_reading::of_question(question, recognizer, preferred_languages(states));
        return std::string(
            quorvane_ask::code(quorvane_ask::localization::detect_question_with(question, hint)));
    });
    // The front end only picks the answer's language ahead of time; any
    // failure here leaves it at English.
    return Answer::value(language ? *language : std::string("en"));
}

Answer ask_is_typed_command(Invocation& call) {
    auto question = QV_TRY(call.arg<std::string>("question"));
    auto typed = offload::off_thread([&]() -> Result<bool, BridgeError> {
        // Only whether a command was recognised is reported; the parsed command itself is dropped.
        return quorvane_ask::planner::v2::typed_command(question).has_value();
    });
    if (!typed) return typed.error();
    return Answer::value(*typed);
}

}  // namespace

std::vector<std::string> preferred_languages(dispatch::StateRegistry& states) {
    auto languages = states.get<stt_models::DeviceLanguages>();
    // Covers both an unregistered DeviceLanguages and one whose `read` callback is unset. An empty
    // list means host_reading::of_question gives no hint.
    if (!languages || !languages->read) return {};
    return languages->read();
}

Result<VocabularyTerm, std::string> read_vocabulary_term(const nlohmann::json& value) {
    const nlohmann::json* term = nullptr;
    const nlohmann::json* count = nullptr;
    if (value.is_array()) {
        // The length must match exactly: a one-element array fails with "invalid length 1,
        // expected struct VocabularyTermDto with 2 elements".
        if (value.size() != 2)
            return fail(std::string("invalid length ") + std::to_string(value.size()) +
                        ", expected struct VocabularyTermDto with 2 elements");
        term = &value[0];
        count = &value[1];
    } else if (value.is_object()) {
        // Other keys are ignored. When both fields are absent, `term` is the one reported.
        if (auto t = value.find("term"); t != value.end()) term = &*t;
        if (auto c = value.find("count"); c != value.end()) count = &*c;
        if (!term) return fail(std::string("missing field `term`"));
        if (!count) return fail(std::string("missing field `count`"));
    } else {
        return fail(dispatch::mismatch(value, "struct VocabularyTermDto"));
    }
    // Both pointers are set by now, since the branches that could leave one null have returned.
    // They point into `value`, which must stay alive until decoding ends.
    auto text = ArgDecode<std::string>::decode(*term);
    if (!text) return fail(std::move(text).error());
    auto n = ArgDecode<std::int64_t>::decode(*count);
    if (!n) return fail(std::move(n).error());
    return VocabularyTerm{std::move(*text), *n};
}

Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    // Registration stops at the first failure and returns it; commands registered before that are
    // not withdrawn here.
    QV_TRY_VOID(dispatcher.register_command("ask_set_categories", ask_set_categories));
    QV_TRY_VOID(dispatcher.register_command("ask_set_vocabulary", ask_set_vocabulary));
    QV_TRY_VOID(dispatcher.register_command("ask_question_language", ask_question_language));
    return dispatcher.register_command("ask_is_typed_command", ask_is_typed_command);
}

}  // namespace quorvane::ask
