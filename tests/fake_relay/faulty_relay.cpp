/*
 * Wraps a relay and makes chosen calls go wrong, so sync tests can see how a client copes with
 * errors, lost answers, damaged bodies and a relay whose state moved or went back. Each operation
 * asks next() which fault, if any, this call meets; apply() then carries it out around the real
 * call, while pull first handles the faults that depend on its cursor or its ops. Faults come from
 * a script keyed by operation and call number, or else from a seeded random draw. Each injected
 * fault is recorded together with whether it took effect. One lock guards scripts, counters,
 * generator and record, and it is not held while the inner relay or the model is called.
 */
#include "faulty_relay.hpp"

#include <algorithm>
#include <type_traits>

namespace quorvane::testing {

namespace {

using quorvane_support::fail;
using relay::Bytes;
using relay::RelayError;
using relay::RelayResult;

// The enum value is the index into the per-operation arrays, so RelayOp must count up from 0 and
// stay below kRelayOpCount; randomly_everywhere relies on the same when it casts a slot back.
std::size_t op_slot(RelayOp op) { return static_cast<std::size_t>(op); }

// These kinds read or change the FakeRelay's account directly. script and randomly refuse them
// when there is no model, which is what lets the code further down use model_ unchecked.
bool needs_model(FaultKind kind) {
    return kind == FaultKind::BumpGeneration || kind == FaultKind::TruncateBelowLagging ||
           kind == FaultKind::RestoreSaved || kind == FaultKind::ForgetPush || kind == FaultKind::SubstituteOp;
}

// The bodies of an answer a damaging fault may pick from.
std::vector<Bytes*> bodies_of(relay::PullResponse& answer) {
    // The pointers lead into the answer itself, so damage done through them reaches the caller;
    // they hold as long as the answer is neither moved nor resized.
    std::vector<Bytes*> out;
    for (auto& op : answer.ops) out.push_back(&op.body);
    return out;
}
std::vector<Bytes*> bodies_of(std::optional<relay::RelayManifest>& answer) {
    if (!answer) return {};
    return {&answer->manifest};
}
std::vector<Bytes*> bodies_of(relay::SealedSnapshotChunk& answer) { return {&answer.bytes}; }
std::vector<Bytes*> bodies_of(std::optional<relay::SealedKeyset>& answer) {
    if (!answer) return {};
    return {&answer->body};
}
std::vector<Bytes*> bodies_of(std::vector<relay::RelayDevice>& answer) {
    std::vector<Bytes*> out;
    for (auto& device : answer) out.push_back(&device.label);
    return out;
}
std::vector<Bytes*> bodies_of(std::vector<Bytes>& answer) {
    std::vector<Bytes*> out;
    for (auto& body : answer) out.push_back(&body);
    return out;
}
// Catches the answer types with nothing to damage. apply is instantiated for every operation's
// type, so it needs an overload even where fault_fits refuses the damaging kinds; for the types
// above, the plain overloads win over this template.
template <class T>
std::vector<Bytes*> bodies_of(T&) {
    return {};
}

}  // namespace

// Says whether a kind makes sense for an operation, without regard to the model, which callers
// check separately. The switch has no default, so a compiler can warn when a new kind is not
// placed here.
bool fault_fits(RelayOp op, FaultKind kind) {
    switch (kind) {
        case FaultKind::FailBefore:
        case FaultKind::LoseAnswer:
        case FaultKind::DeliverTwice:
        case FaultKind::BumpGeneration:
        case FaultKind::TruncateBelowLagging:
        case FaultKind::RestoreSaved: return true;
        case FaultKind::CursorBelow:
        case FaultKind::HasMoreWithoutProgress:
        case FaultKind::ServeOlder:
        case FaultKind::SubstituteOp: return op == RelayOp::Pull;
        case FaultKind::ForgetPush: return op == RelayOp::Push;
        case FaultKind::TruncateBody:
        case FaultKind::FlipBit:
            return op == RelayOp::Pull || op == RelayOp::FetchSnapshotManifest || op == RelayOp::FetchSnapshotChunk ||
                   op == RelayOp::FetchKeyset || op == RelayOp::Devices || op == RelayOp::Events;
    }
    return false;
}

// The list is kept by hand: an error kind left out is never drawn by randomly_everywhere. The
// numbers and texts in the errors are samples and do not reflect the relay's real state.
std::vector<RelayError> every_relay_error() {
    using Kind = RelayError::Kind;
    return {
        RelayError::of(Kind::Unauthorized),
        RelayError::of(Kind::UnknownDevice),
        RelayError::of(Kind::SyncClosed),
        RelayError::of(Kind::CursorGone),
        RelayError::generation_conflict(3),
        RelayError::collect_floor(2),
        RelayError::quota_exceeded(1000, 1000),
        RelayError::device_limit(2),
        RelayError::too_large(4096),
        RelayError::of(Kind::PairSessionGone),
        RelayError::of(Kind::PairSessionAnswered),
        RelayError::of(Kind::PairNotConfirmed),
        RelayError::of(Kind::PairRateLimited),
        RelayError::rate_limited(5),
        RelayError::of(Kind::Unavailable),
        RelayError::transport("connection reset"),
        RelayError::malformed("not JSON"),
        RelayError::relay_behind("its log ends before this device's cursor"),
        RelayError::of(Kind::Unsupported),
    };
}

// Wraps a relay the caller owns, which must outlive this object. No model is given, so faults that
// need one are refused.
FaultyRelay::FaultyRelay(const relay::SyncRelay& inner, std::uint64_t seed) : inner_(&inner), random_(seed) {}

// inner_ points into own_, so own_ has to be declared before inner_: members are initialised in
// declaration order, whatever the order written here. The model must outlive this object.
FaultyRelay::FaultyRelay(FakeRelay& model, std::string account, std::uint64_t seed)
    : own_(model.account(account)), inner_(&*own_), model_(&model), account_(std::move(account)), random_(seed) {}

// Calls count from 0 for each operation and the count is never reset: after three pushes the next
// one is call 3, and a fault scripted for call 2 no longer fires. Scripting the same call again
// replaces its fault.
bool FaultyRelay::script(RelayOp op, std::size_t call, Fault fault) {
    if (!fault_fits(op, fault.kind) || (needs_model(fault.kind) && !model_)) return false;
    std::lock_guard hold(lock_);
    scripted_[op_slot(op)][call] = std::move(fault);
    return true;
}

// Takes the whole list or nothing, and replaces the operation's earlier list. An empty list is
// refused because next() draws an index up to size() - 1, which would wrap around.
bool FaultyRelay::randomly(RelayOp op, double probability, std::vector<Fault> faults) {
    if (faults.empty()) return false;
    for (const auto& fault : faults) {
        if (!fault_fits(op, fault.kind) || (needs_model(fault.kind) && !model_)) return false;
    }
    std::lock_guard hold(lock_);
    random_scripts_[op_slot(op)] = Random{probability, std::move(faults)};
    return true;
}

// Gives every operation the same probability, then an even choice within its own list. A pull with
// a model has 30 faults: 19 errors before the call, 2 lost answers and the 9 kinds below.
// ForgetPush and SubstituteOp are not among them and have to be asked for by name.
void FaultyRelay::randomly_everywhere(double probability) {
    constexpr FaultKind kOthers[] = {FaultKind::DeliverTwice,         FaultKind::CursorBelow,
                                     FaultKind::HasMoreWithoutProgress, FaultKind::TruncateBody,
                                     FaultKind::FlipBit,              FaultKind::ServeOlder,
                                     FaultKind::BumpGeneration,       FaultKind::TruncateBelowLagging,
                                     FaultKind::RestoreSaved};
    for (std::size_t slot = 0; slot < kRelayOpCount; ++slot) {
        const auto op = static_cast<RelayOp>(slot);
        std::vector<Fault> faults;
        for (auto& error : every_relay_error()) faults.push_back(Fault::fail_before(std::move(error)));
        faults.push_back(Fault::lose_answer());
        faults.push_back(Fault::lose_answer(RelayError::of(RelayError::Kind::Unavailable)));
        for (const auto kind : kOthers) {
            if (fault_fits(op, kind) && (model_ || !needs_model(kind))) faults.push_back(Fault::of(kind));
        }
        randomly(op, probability, std::move(faults));
    }
}

// Stops further faults but keeps the call counts, the record of injected faults, the remembered
// point and the watcher, so later scripts must still number calls from the first one made.
void FaultyRelay::clear() {
    std::lock_guard hold(lock_);
    for (auto& scripted : scripted_) scripted.clear();
    for (auto& random : random_scripts_) random.reset();
}

// Sets the state that RestoreSaved goes back to; a later call replaces it. The model is copied
// before the lock is taken, so the two locks are never nested here.
void FaultyRelay::remember() {
    if (!model_) return;
    auto point = model_->save_point(account_);
    std::lock_guard hold(lock_);
    remembered_ = std::move(point);
}

std::vector<InjectedFault> FaultyRelay::injected() const {
    std::lock_guard hold(lock_);
    return injected_;
}

std::size_t FaultyRelay::calls(RelayOp op) const {
    std::lock_guard hold(lock_);
    return calls_[op_slot(op)];
}

void FaultyRelay::watch(std::function<void(RelayOp)> watcher) {
    std::lock_guard hold(lock_);
    watcher_ = std::move(watcher);
}

// Counts the call and picks its fault, so it must run exactly once per operation. A scripted fault
// wins and uses no random draw; hence the same seed gives the same faults only if calls and
// scripts come in the same order.
FaultyRelay::Met FaultyRelay::next(RelayOp op) const {
    std::function<void(RelayOp)> watcher;
    {
        std::lock_guard hold(lock_);
        watcher = watcher_;
    }
    // Runs on a copy and outside the lock, so the watcher may call this relay or replace itself.
    // The call has no number yet: calls of the same operation made by the watcher take the lower
    // numbers, and each of them runs the watcher again.
    if (watcher) watcher(op);
    std::lock_guard hold(lock_);
    Met met;
    met.call = calls_[op_slot(op)]++;
    const auto& scripted = scripted_[op_slot(op)];
    if (const auto found = scripted.find(met.call); found != scripted.end()) {
        met.fault = found->second;
        return met;
    }
    if (const auto& random = random_scripts_[op_slot(op)]) {
        if (std::uniform_real_distribution<double>(0.0, 1.0)(random_) < random->probability) {
            met.fault = random->faults[std::uniform_int_distribution<std::size_t>(0, random->faults.size() - 1)(random_)];
        }
    }
    return met;
}

// met must hold a fault. Entries are in the order the faults were noted, which with several
// threads may differ from the order of call numbers.
void FaultyRelay::note(RelayOp op, const Met& met, bool applied) const {
    std::lock_guard hold(lock_);
    injected_.push_back(InjectedFault{op, met.call, met.fault->kind, applied});
}

// Gives a value from 0 to below - 1. below must be at least 1, since 0 would wrap to the whole
// 64-bit range. It takes the lock, so it must not be called with the lock held.
std::uint64_t FaultyRelay::draw(std::uint64_t below) const {
    std::lock_guard hold(lock_);
    return std::uniform_int_distribution<std::uint64_t>(0, below - 1)(random_);
}

// Changes the model's account and returns false when there was nothing to change. Needs a model,
// and must be called without the lock, which RestoreSaved takes.
bool FaultyRelay::upset_model(FaultKind kind) const {
    switch (kind) {
        case FaultKind::BumpGeneration: model_->bump_generation(account_); return true;
        case FaultKind::TruncateBelowLagging: {
            std::optional<std::uint64_t> lowest;
            for (const auto& row : model_->device_rows(account_)) {
                if (!row.cut_off) lowest = lowest ? std::min(*lowest, row.cursor) : row.cursor;
            }
            // With every device at the head there is no unread entry to drop. Otherwise the cut
            // goes one past the lowest cursor: with cursors 4 and 7 and head 9 the floor becomes
            // 5, so the first device's next read is CursorGone while the second reads on. Rows
            // already cut off do not count.
            if (!lowest || *lowest >= model_->head(account_)) return false;
            model_->truncate_below(account_, *lowest + 1);
            return true;
        }
        case FaultKind::RestoreSaved: {
            std::optional<FakeSavedPoint> point;
            {
                std::lock_guard hold(lock_);
                point = remembered_;
            }
            if (!point) return false;
            model_->restore(account_, *point);
            return true;
        }
        default: return false;
    }
}

// Carries out the fault around call, which may run once, twice or not at all, and notes it exactly
// once. With no fault it is a plain call and nothing is noted.
template <class T, class Call>
RelayResult<T> FaultyRelay::apply(RelayOp op, const Met& met, Call&& call) const {
    if (!met.fault) return call();
    const Fault& fault = *met.fault;
    switch (fault.kind) {
        case FaultKind::FailBefore: note(op, met, true); return fail(fault.error);
        case FaultKind::LoseAnswer: {
            // The relay does the work and the caller is told it failed, so a retry meets the
            // effects of the first attempt, such as op ids already accepted.
            const auto lost = call();
            static_cast<void>(lost);
            note(op, met, true);
            return fail(fault.error);
        }
        case FaultKind::DeliverTwice: {
            const auto first = call();
            static_cast<void>(first);
            note(op, met, true);
            return call();
        }
        case FaultKind::TruncateBody:
        case FaultKind::FlipBit: {
            auto answer = call();
            bool applied = false;
            // An answer of type void has no value to look into, so this part must not even be
            // compiled for it. The fault is then noted as not applied, as it is for a failed call
            // or an answer with no bytes.
            if constexpr (!std::is_void_v<T>) {
                if (answer) {
                    std::vector<Bytes*> bodies;
                    for (auto* body : bodies_of(*answer)) {
                        // An empty body cannot be cut or flipped, and draw(0) is not allowed.
                        if (!body->empty()) bodies.push_back(body);
                    }
                    if (!bodies.empty()) {
                        Bytes& body = *bodies[draw(bodies.size())];
                        if (fault.kind == FaultKind::TruncateBody) {
                            // Removes at least 1 and at most 16 bytes and never more than there
                            // are: 100 bytes become 84 to 99, and a single byte becomes none.
                            body.resize(body.size() - 1 - draw(std::min<std::size_t>(body.size(), 16)));
                        } else {
                            body[draw(body.size())] ^= static_cast<std::uint8_t>(1u << draw(8));
                        }
                        applied = true;
                    }
                }
            }
            note(op, met, applied);
            return answer;
        }
        case FaultKind::BumpGeneration:
        case FaultKind::TruncateBelowLagging:
        // The account is upset before the call goes through, so this very call already meets the
        // new state. It is made even when nothing could be changed.
        case FaultKind::RestoreSaved: note(op, met, upset_model(fault.kind)); return call();
        // The caller receives the accepted position, but the account goes back to before the push,
        // head and idem index included, so the same ops can be appended anew. The model's journal
        // still holds them. Anything else done to the account in between is undone too.
        case FaultKind::ForgetPush: {
            const auto before = model_->save_point(account_);
            auto answer = call();
            if (answer) model_->restore(account_, before);
            note(op, met, answer.has_value());
            return answer;
        }
        // pull deals with these four itself and does not pass them on; they are named here so that
        // the switch covers every kind.
        case FaultKind::CursorBelow:
        case FaultKind::HasMoreWithoutProgress:
        case FaultKind::ServeOlder:
        case FaultKind::SubstituteOp: break;
    }
    note(op, met, false);
    return call();
}


// Replaces one op of the answer with one the device has already read past, leaving the cursor as
// it was. Candidates lie within the last 8 positions up to the asked cursor and above the
// snapshot's watermark: for cursor 20 and watermark 15 that is 16 to 20, with no snapshot 13 to
// 20. Returns false, with the answer untouched, when either side has no op.
bool FaultyRelay::substitute(const relay::PullRequest& request, relay::PullResponse& answer) const {
    if (answer.ops.empty()) return false;
    const auto snapshot = model_->snapshot(account_);
    const std::uint64_t above = std::max<std::uint64_t>(snapshot ? snapshot->manifest.watermark : 0,
                                                        request.cursor.position - std::min<std::uint64_t>(request.cursor.position, 8));
    std::vector<relay::SealedOp> earlier;
    for (const auto& entry : model_->log(account_))
        if (entry.position > above && entry.position <= request.cursor.position) earlier.push_back(entry.op);
    if (earlier.empty()) return false;
    answer.ops[draw(answer.ops.size())] = earlier[draw(earlier.size())];
    return true;
}

// Like the operations below, it hands the real call over as a lambda, so that apply decides
// whether and how often the inner relay is reached.
RelayResult<std::uint64_t> FaultyRelay::push(const relay::PushRequest& request) const {
    return apply<std::uint64_t>(RelayOp::Push, next(RelayOp::Push), [&] { return inner_->push(request); });
}

RelayResult<std::vector<relay::StagedChunk>> FaultyRelay::staged_snapshot_chunks(std::uint64_t expect_generation) const {
    return apply<std::vector<relay::StagedChunk>>(RelayOp::StagedSnapshotChunks, next(RelayOp::StagedSnapshotChunks), [&] { return inner_->staged_snapshot_chunks(expect_generation); });
}

RelayResult<void> FaultyRelay::put_snapshot_chunk(std::uint64_t expect_generation, const relay::SealedSnapshotChunk& chunk) const {
    return apply<void>(RelayOp::PutSnapshotChunk, next(RelayOp::PutSnapshotChunk), [&] { return inner_->put_snapshot_chunk(expect_generation, chunk); });
}

RelayResult<std::uint64_t> FaultyRelay::commit_snapshot(const relay::CommitSnapshotRequest& request) const {
    return apply<std::uint64_t>(RelayOp::CommitSnapshot, next(RelayOp::CommitSnapshot), [&] { return inner_->commit_snapshot(request); });
}

RelayResult<std::optional<relay::RelayManifest>> FaultyRelay::fetch_snapshot_manifest() const {
    return apply<std::optional<relay::RelayManifest>>(RelayOp::FetchSnapshotManifest, next(RelayOp::FetchSnapshotManifest), [&] { return inner_->fetch_snapshot_manifest(); });
}

RelayResult<relay::SealedSnapshotChunk> FaultyRelay::fetch_snapshot_chunk(std::uint64_t generation, std::uint32_t index) const {
    return apply<relay::SealedSnapshotChunk>(RelayOp::FetchSnapshotChunk, next(RelayOp::FetchSnapshotChunk), [&] { return inner_->fetch_snapshot_chunk(generation, index); });
}

RelayResult<std::optional<relay::SealedKeyset>> FaultyRelay::fetch_keyset() const {
    return apply<std::optional<relay::SealedKeyset>>(RelayOp::FetchKeyset, next(RelayOp::FetchKeyset), [&] { return inner_->fetch_keyset(); });
}

RelayResult<std::uint64_t> FaultyRelay::put_keyset(const relay::SealedKeyset& keyset, std::uint64_t expect_generation) const {
    return apply<std::uint64_t>(RelayOp::PutKeyset, next(RelayOp::PutKeyset), [&] { return inner_->put_keyset(keyset, expect_generation); });
}

RelayResult<relay::RelayDeviceId> FaultyRelay::register_device(std::span<const std::uint8_t> sealed_label) const {
    return apply<relay::RelayDeviceId>(RelayOp::RegisterDevice, next(RelayOp::RegisterDevice), [&] { return inner_->register_device(sealed_label); });
}

RelayResult<std::vector<relay::RelayDevice>> FaultyRelay::devices() const {
    return apply<std::vector<relay::RelayDevice>>(RelayOp::Devices, next(RelayOp::Devices), [&] { return inner_->devices(); });
}

RelayResult<relay::Removed> FaultyRelay::remove_device(const relay::RelayDeviceId& device) const {
    return apply<relay::Removed>(RelayOp::RemoveDevice, next(RelayOp::RemoveDevice), [&] { return inner_->remove_device(device); });
}

RelayResult<relay::RelayState> FaultyRelay::state() const {
    return apply<relay::RelayState>(RelayOp::State, next(RelayOp::State), [&] { return inner_->state(); });
}

RelayResult<void> FaultyRelay::post_event(std::span<const std::uint8_t> sealed_event) const {
    return apply<void>(RelayOp::PostEvent, next(RelayOp::PostEvent), [&] { return inner_->post_event(sealed_event); });
}

RelayResult<std::vector<Bytes>> FaultyRelay::events() const {
    return apply<std::vector<Bytes>>(RelayOp::Events, next(RelayOp::Events), [&] { return inner_->events(); });
}

// Handles the kinds that need the asked cursor or the ops, which apply does not see. The fault
// already drawn is passed on to apply at the end; asking next() again would count the call twice.
RelayResult<relay::PullResponse> FaultyRelay::pull(const relay::PullRequest& request) const {
    const auto plain = [&] { return inner_->pull(request); };
    const Met met = next(RelayOp::Pull);
    if (!met.fault) return plain();
    switch (met.fault->kind) {
        case FaultKind::CursorBelow: {
            auto answer = plain();
            // Position 0 has nothing below it, and subtracting would wrap. For a request at 10 the
            // answer keeps its ops but says cursor 9.
            const bool applied = answer && request.cursor.position > 0;
            if (applied) answer->cursor = relay::Cursor{answer->cursor.generation, request.cursor.position - 1};
            note(RelayOp::Pull, met, applied);
            return answer;
        }
        case FaultKind::HasMoreWithoutProgress: {
            auto answer = plain();
            // Drops the ops and returns the asked cursor with more still promised, so a client
            // that loops until there is no more would never advance.
            if (answer) *answer = relay::PullResponse{{}, request.cursor, true, answer->snapshot_required};
            note(RelayOp::Pull, met, answer.has_value());
            return answer;
        }
        case FaultKind::SubstituteOp: {
            auto answer = plain();
            const bool applied = answer && substitute(request, *answer);
            note(RelayOp::Pull, met, applied);
            return answer;
        }
        case FaultKind::ServeOlder: {
            if (request.cursor.position > 0) {
                auto older = request;
                // Steps back 1 to 8 positions without passing 0: a cursor at 20 becomes 12 to 19,
                // one at 3 becomes 0 to 2.
                older.cursor.position -= 1 + draw(std::min<std::uint64_t>(request.cursor.position, 8));
                auto answer = inner_->pull(older);
                if (answer && !answer->ops.empty()) {
                    note(RelayOp::Pull, met, true);
                    return answer;
                }
            }
            // Reached when the cursor is 0, or when the older read failed or brought no ops. In
            // the latter cases the inner relay gets a second pull, this time as asked.
            note(RelayOp::Pull, met, false);
            return plain();
        }
        default: break;
    }
    return apply<relay::PullResponse>(RelayOp::Pull, met, plain);
}

}  // namespace quorvane::testing
