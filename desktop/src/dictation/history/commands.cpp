/*
 * Connects the history view's bridge commands to the history store. Each handler reads its
 * arguments, fetches the store, and passes the store call to off_thread, whose result becomes the
 * answer. A bad argument or an absent store therefore ends the command before any work on the file
 * begins.
 */
#include "dictation/history/commands.hpp"

#include "dictation/history/history_store.hpp"
#include "dto/convert.hpp"
#include "offload/off_thread.hpp"

namespace quorvane::dictation::history {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using quorvane_support::fail;

// A cursor is {"createdAt", "id"} (other members ignored) or the pair
// [createdAt, id].
quorvane_support::Result<Cursor, std::string> read_cursor(const nlohmann::json& v) {
    // Puts the member's name into the error, so that a wrong type in either form of cursor says
    // which value was at fault.
    auto text_of = [](const nlohmann::json& member, std::string_view name) -> quorvane_support::Result<std::string, std::string> {
        if (!member.is_string()) return fail(dispatch::mismatch(member, "a string") + " for `" + std::string(name) + "`");
        return member.get<std::string>();
    };
    if (v.is_array()) {
        // The pair form is strict: one or three elements are refused, where the object form
        // tolerates extra members.
        if (v.size() != 2) return fail("invalid length " + std::to_string(v.size()) + ", expected 2 elements");
        Cursor c;
        c.created_at = QV_TRY(text_of(v[0], "createdAt"));
        c.id = QV_TRY(text_of(v[1], "id"));
        return c;
    }
    if (!v.is_object()) return fail(dispatch::mismatch(v, "a cursor"));
    const auto created = v.find("createdAt");
    // An absent member and one of the wrong type give different errors, so presence is tested
    // before the value is read.
    if (created == v.end()) return fail(std::string("missing field `createdAt`"));
    const auto id = v.find("id");
    if (id == v.end()) return fail(std::string("missing field `id`"));
    Cursor c;
    c.created_at = QV_TRY(text_of(*created, "createdAt"));
    c.id = QV_TRY(text_of(*id, "id"));
    return c;
}

// Keeps the store's order, which a caller paging with a cursor relies on. No takes give an empty
// array, not null.
nlohmann::ordered_json takes_json(const std::vector<Take>& takes) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const Take& t : takes) out.push_back(t.to_json());
    return out;
}

// Without "before" the store gets no cursor; "limit" is required. The closure borrows this
// function's locals, so off_thread must not return before it has run; the same holds for the
// handlers below.
Answer list(Invocation& call) {
    auto before = QV_TRY(call.optional_arg_with<Cursor>("before", read_cursor));
    auto limit = QV_TRY(call.arg<std::uint32_t>("limit"));
    auto store = QV_TRY(call.state<HistoryStore>("history"));
    return offload::off_thread([&]() -> BridgeResult<nlohmann::ordered_json> {
        return takes_json(QV_TRY(store->page(std::nullopt, before, limit)));
    });
}

// Pages like list, with the same cursor and limit, but over the takes the store finds for the
// query.
Answer search(Invocation& call) {
    auto query = QV_TRY(call.arg<std::string>("query"));
    auto before = QV_TRY(call.optional_arg_with<Cursor>("before", read_cursor));
    auto limit = QV_TRY(call.arg<std::uint32_t>("limit"));
    auto store = QV_TRY(call.state<HistoryStore>("history"));
    return offload::off_thread([&]() -> BridgeResult<nlohmann::ordered_json> {
        return takes_json(QV_TRY(store->search(query, before, limit)));
    });
}

Answer star(Invocation& call) {
    auto id = QV_TRY(call.arg<std::string>("id"));
    auto starred = QV_TRY(call.arg<bool>("starred"));
    auto store = QV_TRY(call.state<HistoryStore>("history"));
    // The answer is the store's own bool, passed on unchanged.
    return offload::off_thread([&]() -> BridgeResult<bool> { return store->set_starred(id, starred); });
}

Answer remove(Invocation& call) {
    auto id = QV_TRY(call.arg<std::string>("id"));
    auto store = QV_TRY(call.state<HistoryStore>("history"));
    return offload::off_thread([&]() -> BridgeResult<bool> { return store->delete_take(id); });
}

Answer clear(Invocation& call) {
    auto store = QV_TRY(call.state<HistoryStore>("history"));
    return offload::off_thread([&]() -> BridgeResult<std::uint64_t> { return store->delete_all(); });
}

// Answers the number of days, or null when no retention is set, so null is a valid answer and not
// a failure.
Answer retention_get(Invocation& call) {
    auto store = QV_TRY(call.state<HistoryStore>("history"));
    return offload::off_thread([&]() -> BridgeResult<nlohmann::json> {
        const auto days = QV_TRY(store->retention());
        if (!days) return nlohmann::json(nullptr);
        return nlohmann::json(*days);
    });
}

Answer retention_set(Invocation& call) {
    // Leaving "days" out passes an empty value on, the same state that retention_get shows as
    // null.
    auto days = QV_TRY(call.optional_arg<std::uint32_t>("days"));
    auto store = QV_TRY(call.state<HistoryStore>("history"));
    return offload::off_thread([&]() -> BridgeResult<std::uint64_t> {
        // The store is given the time instead of reading it; if the clock can't be read, the
        // setting stays unchanged.
        const auto now = QV_TRY(dto::host_now());
        return store->set_retention(days, now);
    });
}

}  // namespace

// Stops at the first command that can't be registered and returns its error; nothing here takes
// back the ones registered earlier.
quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("dictation_history_list", list));
    QV_TRY_VOID(dispatcher.register_command("dictation_history_search", search));
    QV_TRY_VOID(dispatcher.register_command("dictation_history_star", star));
    QV_TRY_VOID(dispatcher.register_command("dictation_history_delete", remove));
    QV_TRY_VOID(dispatcher.register_command("dictation_history_clear", clear));
    QV_TRY_VOID(dispatcher.register_command("dictation_history_retention_get", retention_get));
    return dispatcher.register_command("dictation_history_retention_set", retention_set);
}

}  // namespace quorvane::dictation::history
