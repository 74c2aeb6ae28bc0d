/*
 * Parses a call's payload once, in the constructor, and serves its arguments by key with errors
 * worded for the page. A payload that does not parse does not fail construction: the outcome is
 * kept as a document, a parse message or a bytes flag, and payload_fault and lookup turn it into
 * an ArgError later. The argument readers go through lookup, and failure gives the errors about a
 * key their shared wording.
 */
#include "dispatch/invocation.hpp"

#include "quorvane_support/strict_json.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::dispatch {

std::string json_type_word(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case nlohmann::json::value_t::string: {
            // Clipping bounds how much of a long argument ends up in the error text. Dumping the
            // clipped part as JSON adds the quotes and escapes.
            const auto clipped = quorvane_support::utf8::clip(v.get_ref<const std::string&>(),
                                                              quorvane_support::utf8::quote_limit);
            return "string " + nlohmann::json(clipped).dump(
                                   -1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "value";
    }
}

// The number 7 where text is wanted gives "invalid type: integer `7`, expected a string".
std::string mismatch(const nlohmann::json& value, std::string_view expected) {
    return "invalid type: " + json_type_word(value) + ", expected " + std::string(expected);
}

Invocation::Invocation(std::string command, const Payload& payload, std::string window,
                       Services services)
    : command_(std::move(command)), window_(std::move(window)), services_(services) {
    if (const auto* text = std::get_if<std::string>(&payload.body)) {
        // An empty text counts as an empty object, so a required key is reported as missing rather
        // than the payload as unreadable.
        if (text->empty()) {
            document_ = nlohmann::json::object();
            return;
        }
        auto parsed = quorvane_support::json::parse_strict(*text);
        if (parsed) {
            document_ = std::move(parsed).value();
        } else {
            const auto& e = parsed.error();
            // document_ stays empty on this path, which is how lookup and payload_fault know to
            // use this message.
            unreadable_ = e.message + " at line " + std::to_string(e.line) + " column " +
                          std::to_string(e.column);
        }
    } else {
        bytes_ = true;
    }
}

ArgError Invocation::failure(std::string_view key, std::string_view detail) const {
    return ArgError{"invalid args `" + std::string(key) + "` for command `" + command_ + "`: " +
                    std::string(detail)};
}

std::optional<ArgError> Invocation::payload_fault() const {
    // A bytes payload is read, or refused, key by key.
    if (bytes_ || (document_ && document_->is_object())) return std::nullopt;
    // The payload [] parses but is no object, so its detail is "invalid type: sequence, expected a
    // map".
    const std::string detail = document_ ? mismatch(*document_, "a map") : unreadable_;
    return ArgError{"invalid args for command `" + command_ + "`: " + detail};
}

quorvane_support::Result<const nlohmann::json*, ArgError> Invocation::lookup(std::string_view key,
                                                                             bool optional) const {
    if (bytes_) {
        return quorvane_support::fail(failure(key, "command " + command_ + " expected a value for key " +
                                                       std::string(key) +
                                                       " but the IPC call used a bytes payload"));
    }
    if (!document_) return quorvane_support::fail(failure(key, unreadable_));
    if (document_->is_object()) {
        auto found = document_->find(key);
        // The pointer leads into document_ and holds until that entry is erased, as
        // take_secret_text does.
        if (found != document_->end()) return &*found;
    }
    // A null pointer means the key is missing. An explicit JSON null comes back as a pointer to a
    // null value, which optional_arg_with reads as absent too.
    if (optional) return static_cast<const nlohmann::json*>(nullptr);
    return quorvane_support::fail(
        failure(key, "command " + command_ + " missing required key " + std::string(key)));
}

namespace {

// Overwrites the bytes through a volatile pointer, so the stores are kept
// although the string is dropped next.
void overwrite_argument_text(std::string& text) {
    volatile char* at = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) at[i] = 0;
    text.clear();
}

}  // namespace

quorvane_support::Result<std::string, ArgError> Invocation::take_secret_text(std::string_view key) {
    auto value = lookup(key, /*optional=*/false);
    if (!value) return quorvane_support::fail(std::move(value).error());
    if (!(*value)->is_string()) return quorvane_support::fail(failure(key, mismatch(**value, "a string")));
    // The successful lookup shows that document_ is an object holding this key, and the check
    // above that its value is a string, so neither find nor get_ref can fail here.
    auto& held = document_->find(key)->get_ref<std::string&>();
    // Copied rather than moved: a move would typically leave held empty, giving the overwrite
    // nothing to cover while a short string's characters could remain in its buffer.
    std::string taken = held;
    overwrite_argument_text(held);
    document_->erase(document_->find(key));
    return taken;
}

ArgError Invocation::state_missing(std::string_view key) const {
    return ArgError{"state not managed for field `" + std::string(key) + "` on command `" + command_ +
                    "`: it is not available until the notebook and its services are open"};
}

}  // namespace quorvane::dispatch
