/*
 * Runs the question library's browse calls under a notebook lease and turns their results into
 * JSON records. The scope and ids are converted first, then models are obtained where the call
 * uses them, then the lease is taken and the library called. All three functions end in answer,
 * which makes a cancelled library call a normal "cancelled" outcome and other library errors a
 * BridgeError. Searches also share the turn in AskState, which lets a newer search displace those
 * still waiting.
 */
#include "browse/bridge.hpp"

#include "ask/notebook_lease.hpp"
#include "dto/convert.hpp"

namespace quorvane::browse {

namespace {

using error::BridgeError;
using quorvane_support::fail;

// The library's cancelled error is an answer; any other is the Ask error.
template <class T, class Convert>
Bridged<nlohmann::ordered_json> answer(quorvane_ask::AskResult<T> result, Convert&& convert) {
    if (!result) {
        if (quorvane_ask::browse::is_cancelled(result.error())) return outcome("cancelled");
        return fail(BridgeError::ask(result.error().to_string()));
    }
    return convert(*result);
}

}  // namespace

Bridged<nlohmann::ordered_json> search(state::NotebookState& notebook, ask::AskState& ask,
                                       std::string_view query) {
    ask::SearchTurn& turn = ask.search_turn;
    // Taken before the wait, since the ticket is what tells searches already waiting that a newer
    // one exists.
    const std::uint64_t ticket = turn.take_ticket();
    const auto held = turn.wait();
    // Checked after the wait, when newer tickets may have come in. If one search runs while three
    // wait, the first two of those stop here and the last goes on. Later tickets do not interrupt
    // a search past this line.
    if (!turn.newest(ticket)) return outcome("cancelled");

    // Kept in a local until the answer is made, because the library gets a raw embedder pointer
    // from it. Without models that pointer is null.
    const auto models = ask.loaded_now();
    ask::NotebookLease lease(notebook);
    return answer(
        quorvane_ask::browse::search(lease, models ? models->embedder.get() : nullptr, query),
        [](const quorvane_ask::browse::SearchOutcome& found) -> Bridged<nlohmann::ordered_json> {
            if (const auto* hits = std::get_if<quorvane_ask::browse::Found>(&found))
                return found_json(*hits);
            return outcome("notSearchable");
        });
}

Bridged<nlohmann::ordered_json> topic(state::NotebookState& notebook, ask::AskState& ask,
                                      const dto::TopicScopeDto& scope) {
    // Converted before loaded(), so a bad scope fails without loading models.
    const auto core = QV_TRY(to_core(scope));
    const auto models = ask.loaded();
    if (!models) return outcome("cancelled");
    ask::NotebookLease lease(notebook);
    return answer(quorvane_ask::browse::topic(lease, (*models)->embedder.get(), core),
                  [](const quorvane_ask::browse::BrowseTopic& found) { return topic_json(found); });
}

Bridged<nlohmann::ordered_json> topic_page(state::NotebookState& notebook,
                                           const dto::TopicScopeDto& scope,
                                           const std::vector<std::string>& ids) {
    const auto core = QV_TRY(to_core(scope));
    std::vector<quorvane_storage::domain::Uuid> parsed;
    parsed.reserve(ids.size());
    // One malformed id fails the whole call. Order and duplicates are passed on as given.
    for (const std::string& id : ids) parsed.push_back(QV_TRY(dto::uuid("ids", id)));
    ask::NotebookLease lease(notebook);
    return answer(
        quorvane_ask::browse::topic_page(lease, core, parsed),
        [](const std::vector<quorvane_ask::browse::TopicHit>& hits) { return page_json(hits); });
}

}  // namespace quorvane::browse
