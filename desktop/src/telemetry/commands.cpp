/*
 * Lets the front end count usage and read or change whether it is shared. Each handler takes its
 * arguments, then the Telemetry state, and returns early with the error when either is not to be
 * had; the two sharing commands answer in one common shape.
 */
#include "telemetry/commands.hpp"

#include "telemetry/telemetry.hpp"

namespace quorvane::telemetry {
namespace {

using dispatch::Answer;
using dispatch::Invocation;

nlohmann::json status(bool share) {
    return nlohmann::json{{"share", share}};
}

Answer first_use(Invocation& call) {
    auto feature = QV_TRY(call.arg<std::string>("feature"));
    auto counters = QV_TRY(call.state<Telemetry>("telemetry"));
    // A feature word other than these two records nothing and still answers null, so the caller
    // sees no error.
    if (feature == "ask") counters->record_first_use(Feature::Ask);
    if (feature == "voice") counters->record_first_use(Feature::Voice);
    return nullptr;
}

Answer record(Invocation& call) {
    auto metric = QV_TRY(call.arg<std::string>("metric"));
    auto bucket = QV_TRY(call.arg<std::string>("bucket"));
    auto counters = QV_TRY(call.state<Telemetry>("telemetry"));
    auto cell = Cell::checked(metric, bucket);
    // False covers both a pair off the allow-list and sharing turned off. The check for a pair
    // comes first, and `*cell` below relies on it.
    if (!cell || !counters->sharing()) return Answer::value(false);
    counters->record(*cell);
    return Answer::value(true);
}

Answer set_share(Invocation& call) {
    auto share = QV_TRY(call.arg<bool>("share"));
    auto counters = QV_TRY(call.state<Telemetry>("telemetry"));
    // The answer carries what the counters return from set_share, not the argument itself.
    return Answer::value(status(counters->set_share(share)));
}

Answer current(Invocation& call) {
    auto counters = QV_TRY(call.state<Telemetry>("telemetry"));
    return Answer::value(status(counters->sharing()));
}

}  // namespace

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("telemetry_first_use", first_use));
    QV_TRY_VOID(dispatcher.register_command("telemetry_record", record));
    QV_TRY_VOID(dispatcher.register_command("telemetry_set_share", set_share));
    return dispatcher.register_command("telemetry_status", current);
}

}  // namespace quorvane::telemetry
