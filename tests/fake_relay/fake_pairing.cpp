// The pairing sessions of the fake relay.
#include <mutex>

#include "fake_relay.hpp"
#include "fake_relay_data.hpp"

namespace quorvane::testing {

namespace {

using quorvane_support::fail;
using relay::RelayError;
using relay::RelayResult;
using Kind = RelayError::Kind;

// The end is exclusive: with a lifetime of 500, a session made at 1000 is live at 1499 and ended
// at 1500. Ended entries stay in the list.
bool session_live(const FakePairEntry& entry, std::int64_t now) {
    return !entry.cancelled && now < entry.view.expires_at;
}

// The live session with that id, or none.
FakePairEntry* live_session(FakeAccountData& data, const relay::PairSessionId& id, std::int64_t now) {
    // The first id match settles it: an ended session answers nullptr just as an unknown id does,
    // so callers report both alike. The pointer leads into `sessions`, so use it only under the
    // relay lock and before the list changes.
    for (auto& entry : data.sessions) {
        if (entry.view.session_id == id) return session_live(entry, now) ? &entry : nullptr;
    }
    return nullptr;
}

relay::PairSessionId next_session_id(std::uint64_t serial) {
    // A fixed version-4 shaped prefix and the serial: unique within one relay.
    relay::PairSessionId id{0x5A, 0x1E, 0x55, 0x10, 0x0F, 0xA4, 0x4E, 0x11, 0x8F};
    // The low 56 bits of the serial fill bytes 15 down to 9, lowest byte last: serial 0x0102 gives
    // byte 14 = 1 and byte 15 = 2.
    for (int i = 0; i < 7; ++i) id[15 - i] = static_cast<std::uint8_t>(serial >> (8 * i));
    return id;
}

}  // namespace

// Answers cancelled and expired sessions too, unlike `session`, so a test can look at one after
// its end.
std::optional<relay::SessionView> FakeRelay::pair_session(std::string_view account,
                                                          const relay::PairSessionId& id) const {
    std::lock_guard hold(impl_->lock);
    const auto* data = impl_->find(account);
    if (!data) return std::nullopt;
    for (const auto& entry : data->sessions) {
        if (entry.view.session_id == id) return entry.view;
    }
    return std::nullopt;
}

// `edit` runs under the relay lock, so it must not call back into the relay. It reaches ended
// sessions as well: moving `expires_at` can end a session or bring an expired one back, but a
// cancelled one stays ended.
bool FakeRelay::edit_pair_session(std::string_view account, const relay::PairSessionId& id,
                                  const std::function<void(relay::SessionView&)>& edit) {
    std::lock_guard hold(impl_->lock);
    for (auto& entry : impl_->data(account).sessions) {
        if (entry.view.session_id != id) continue;
        edit(entry.view);
        return true;
    }
    return false;
}

RelayResult<relay::SessionView> FakeAccountRelay::create_session(const relay::CreateSession& request) const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto& data = impl.called(account_);
    relay::SessionView view;
    view.label = request.label;
    // The counter belongs to the relay and not to the account, so ids differ between accounts as
    // well.
    view.session_id = next_session_id(++impl.next_session);
    view.expires_at = impl.clock() + kPairSessionLifetimeMs;
    view.mode = request.mode;
    view.pk_j = request.pk_j;
    view.commitment = request.commitment;
    data.sessions.push_back(FakePairEntry{view, false});
    return view;
}

RelayResult<std::optional<relay::SessionView>> FakeAccountRelay::open_session() const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto& data = impl.called(account_);
    const auto now = impl.clock();
    // Newest first, passing over sealed ones: with an open older session and a sealed newer one,
    // the older is answered. Finding none is a success with an empty optional.
    for (auto entry = data.sessions.rbegin(); entry != data.sessions.rend(); ++entry) {
        if (session_live(*entry, now) && !entry->view.sealed) return std::optional<relay::SessionView>{entry->view};
    }
    return std::optional<relay::SessionView>{};
}

RelayResult<relay::SessionView> FakeAccountRelay::session(const relay::PairSessionId& id) const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto* entry = live_session(impl.called(account_), id, impl.clock());
    if (!entry) return fail(RelayError::of(Kind::PairSessionGone));
    return entry->view;
}

RelayResult<void> FakeAccountRelay::publish_key(const relay::PairSessionId& id, const relay::PairKey& pk_a) const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto* entry = live_session(impl.called(account_), id, impl.clock());
    if (!entry) return fail(RelayError::of(Kind::PairSessionGone));
    // The key is set once; a second one is refused even when it equals the first.
    if (entry->view.pk_a) return fail(RelayError::of(Kind::PairSessionAnswered));
    entry->view.pk_a = pk_a;
    return {};
}

RelayResult<void> FakeAccountRelay::reveal(const relay::PairSessionId& id, const relay::PairKey& pk_j) const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto* entry = live_session(impl.called(account_), id, impl.clock());
    if (!entry) return fail(RelayError::of(Kind::PairSessionGone));
    // `create_session` may already have brought this key, and then a reveal is refused as well.
    if (entry->view.pk_j) return fail(RelayError::of(Kind::PairSessionAnswered));
    entry->view.pk_j = pk_j;
    return {};
}

RelayResult<void> FakeAccountRelay::confirm(const relay::PairSessionId& id) const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto* entry = live_session(impl.called(account_), id, impl.clock());
    if (!entry) return fail(RelayError::of(Kind::PairSessionGone));
    // Repeating this changes nothing. `respond` reads the flag in Sas mode.
    entry->view.j_confirmed = true;
    return {};
}

RelayResult<void> FakeAccountRelay::respond(const relay::PairSessionId& id, std::span<const std::uint8_t> sealed) const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto* entry = live_session(impl.called(account_), id, impl.clock());
    if (!entry) return fail(RelayError::of(Kind::PairSessionGone));
    if (entry->view.sealed) return fail(RelayError::of(Kind::PairSessionAnswered));
    // Only Sas mode waits for `confirm`. The check comes after the one for an earlier answer, so a
    // session sealed already is reported as answered.
    if (entry->view.mode == relay::PairMode::Sas && !entry->view.j_confirmed) {
        return fail(RelayError::of(Kind::PairNotConfirmed));
    }
    entry->view.sealed = relay::Bytes(sealed.begin(), sealed.end());
    return {};
}

RelayResult<relay::Cancelled> FakeAccountRelay::cancel(const relay::PairSessionId& id) const {
    auto& impl = *relay_->impl_;
    std::lock_guard hold(impl.lock);
    auto& data = impl.called(account_);
    // Counted before the lookup, so cancelling an unknown or ended session counts too.
    data.pair_cancels += 1;
    auto* entry = live_session(data, id, impl.clock());
    if (!entry) return relay::Cancelled::AlreadyEnded;
    // Only the flag changes and the entry stays, so a second cancel finds no live session and gets
    // AlreadyEnded.
    entry->cancelled = true;
    return relay::Cancelled::Cancelled;
}

}  // namespace quorvane::testing
