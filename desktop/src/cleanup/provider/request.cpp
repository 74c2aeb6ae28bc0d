/*
 * Turns a transcript into the JSON body sent to a provider, and the body of its reply back into
 * cleaned text. request_body puts the conversation from turns into the layout of the given
 * ApiKind, and read_reply branches on the same ApiKind, so a reply has to be read with the kind
 * its request was built for. Nothing here does I/O or keeps state between calls. A failure comes
 * back as a CleanupError in which only the code has been set.
 */
#include "cleanup/provider/request.hpp"

#include <algorithm>
#include <array>

#include "cleanup/provider/text.hpp"
#include "models/status.hpp"
#include "quorvane_support/strict_json.hpp"

namespace quorvane::cleanup::provider {

using quorvane_support::fail;
using Code = CleanupError::Code;

namespace {

struct Example {
    std::string_view input;
    std::string_view output;
};

constexpr std::array<Example, 3> kExamples = {{
    {"uh so the the train leaves at nine um can you remind me what platform it is",
     "So the train leaves at nine. Can you remind me what platform it is?"},
    {"euh je dois acheter des pommes non des poires pour ce soir",
     "Je dois acheter des poires pour ce soir."},
    {"嗯那个下周一我们开会讨论一下预算", "下周一我们开会讨论一下预算。"},
}};

// The examples and the real transcript share this wrapper, so the last turn has the same shape as
// the ones already answered.
std::string wrapped(std::string_view text) {
    return "<dictation>\n" + std::string(text) + "\n</dictation>";
}

nlohmann::json message(std::string_view role, std::string_view content) {
    return {{"role", role}, {"content", content}};
}

}  // namespace

CleanupError error_of(Code code) {
    CleanupError error;
    error.code = code;
    return error;
}

nlohmann::json turns(std::string_view transcript) {
    auto out = nlohmann::json::array();
    for (const Example& example : kExamples) {
        out.push_back(message("user", wrapped(example.input)));
        // The example answers carry no tags, which shows the model that its reply should be bare
        // text.
        out.push_back(message("assistant", example.output));
    }
    out.push_back(message("user", wrapped(transcript)));
    return out;
}

std::string system_text(std::optional<std::string_view> instructions) {
    // Trimming serves the test alone: white space counts as no instructions, while real ones are
    // returned with their outer spaces intact.
    if (instructions && !trim_white(*instructions).empty()) return std::string(*instructions);
    return std::string(models::kDefaultCleanupInstructions);
}

std::size_t max_tokens(std::string_view transcript) {
    // The count is in bytes, not characters: 10 bytes give 36, and 3000 would give 6016 and are
    // held to 4096.
    return std::min<std::size_t>(2 * transcript.size() + 16, 4096);
}

std::string request_body(ApiKind api, std::string_view model, std::string_view system,
                         std::string_view transcript) {
    // nlohmann::json keeps object keys sorted, which is the byte order.
    nlohmann::json body;
    body["model"] = model;
    if (api == ApiKind::ChatCompletions) {
        auto messages = nlohmann::json::array({message("system", system)});
        for (auto& turn : turns(transcript)) messages.push_back(std::move(turn));
        body["messages"] = std::move(messages);
    } else {
        body["max_tokens"] = max_tokens(transcript);
        body["messages"] = turns(transcript);
        body["system"] = system;
    }
    // dump() throws on a string that is not valid UTF-8, so the model, system text and transcript
    // must be valid by this point.
    return body.dump();
}

std::string read_messages(const nlohmann::json& content) {
    std::string out;
    for (const auto& block : content) {
        if (!block.is_object()) continue;
        const auto type = block.find("type");
        const auto text = block.find("text");
        if (type == block.end() || *type != "text" || text == block.end() || !text->is_string())
            continue;
        // Blocks are joined with nothing between them: " A" and "B " become " AB ", and read_reply
        // trims the ends.
        out += text->get_ref<const std::string&>();
    }
    return out;
}

quorvane_support::Result<std::string, CleanupError> read_reply(ApiKind api, std::string_view body) {
    auto parsed = quorvane_support::json::parse_strict(body);
    if (!parsed) return fail(error_of(Code::BadReply));
    const nlohmann::json& doc = *parsed;
    if (api == ApiKind::Messages) {
        if (!doc.is_object()) return fail(error_of(Code::BadReply));
        // Tested before the content is looked at, so a cut reply is OutputCap even when it holds
        // usable partial text.
        if (const auto stop = doc.find("stop_reason"); stop != doc.end() && *stop == "max_tokens")
            return fail(error_of(Code::OutputCap));
        const auto content = doc.find("content");
        if (content == doc.end() || !content->is_array()) return fail(error_of(Code::BadReply));
        return std::string(trim_white(read_messages(*content)));
    }
    // A null value stands in for a missing choice. It is not an object, so the lookups below find
    // nothing and the reply ends as BadReply.
    static const nlohmann::json kNone;
    const nlohmann::json* choice = &kNone;
    if (doc.is_object()) {
        const auto choices = doc.find("choices");
        if (choices != doc.end() && choices->is_array() && !choices->empty())
            choice = &choices->front();
    }
    // The pointer returned leads into the parsed document and is valid only while that lives.
    const auto field = [](const nlohmann::json& object, const char* key) -> const nlohmann::json* {
        if (!object.is_object()) return nullptr;
        const auto found = object.find(key);
        return found == object.end() ? nullptr : &*found;
    };
    if (const auto* finish = field(*choice, "finish_reason"); finish && *finish == "length")
        return fail(error_of(Code::OutputCap));
    const auto* said = field(*choice, "message");
    const auto* content = said ? field(*said, "content") : nullptr;
    if (!content || !content->is_string()) return fail(error_of(Code::BadReply));
    std::string_view text = trim_white(content->get_ref<const std::string&>());
    // Reasoning models may open with their thoughts; only what follows the
    // closed block is the answer.
    constexpr std::string_view kOpen = "<think>", kClose = "</think>";
    // The text is already trimmed, so white space before the tag does not hide it. "<think>plan
    // it</think>\nX" gives "X", while a tag further in is kept as text.
    if (text.starts_with(kOpen)) {
        const auto close = text.find(kClose, kOpen.size());
        if (close == std::string_view::npos) return fail(error_of(Code::BadReply));
        text = trim_white(text.substr(close + kClose.size()));
    }
    // Copied because text is a view into the parsed reply, which is destroyed on return.
    return std::string(text);
}

}  // namespace quorvane::cleanup::provider
