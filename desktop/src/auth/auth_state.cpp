#include "auth/auth_state.hpp"

#include "auth/keyring.hpp"
#include "auth/randomness.hpp"
#include "auth/session_marks.hpp"
#include "auth/test_providers.hpp"
#include "net/api_base.hpp"
#include "settings_sync/account_digest.hpp"

namespace quorvane::auth {

const std::string& Proof::provider() const {
    return std::visit([](const auto& p) -> const std::string& { return p.provider; }, value);
}

std::string_view debug_text(LeavingKind kind) { return kind == LeavingKind::SigningOut ? "SigningOut" : "Deleting"; }

sync::Session session_named(const std::optional<StoredSession>& session) {
    if (!session) return sync::Session::signed_out();
    auto account = AccountId::parse(session->user_id);
    if (!account) return {};
    sync::Session named{sync::Session::State::SignedIn, std::move(account), session->provider, std::nullopt};
    if (!session->email.empty()) named.email = session->email;
    return named;
}

AuthState::AuthState(AuthSources sources)
    : api_(std::move(sources.api)),
      provider_ids_(std::move(sources.provider_ids)),
      binding_sources_(std::move(sources.binding)),
      owed_(std::move(sources.owed)),
      secrets_(std::move(sources.keychain), owed_),
      endpoints_(std::move(sources.endpoints)),
      browser_(sources.browser),
      loopback_timing_(sources.loopback) {}

std::shared_ptr<AuthState> AuthState::with_owed(std::shared_ptr<Owed> owed, shell::Platform& platform,
                                                const std::string& base, std::string platform_word,
                                                bool test_providers) {
    // The keychain service follows the base address; with no service at all
    // the items stay under the built-in one.
    const std::string keyring_base = base.empty() ? std::string(net::kDefaultApiBase) : base;
    AuthSources sources{AuthApi(Endpoint{base, std::move(platform_word)}),
                        std::make_unique<Keyring>(Keyring::for_api_base(platform, keyring_base)), std::move(owed)};
    sources.browser = &platform;
    if (test_providers && !base.empty()) {
        sources.provider_ids = test_provider_ids;
        sources.endpoints = test_provider_endpoints(base);
    }
    return std::make_shared<AuthState>(std::move(sources));
}

// --- wiring

void AuthState::adopt_sync_cache(std::shared_ptr<KeyCache> cache) {
    std::lock_guard hold(key_cache_mutex_);
    key_cache_ = std::move(cache);
}

void AuthState::install_session_cell(std::shared_ptr<sync::SessionCell> cell) {
    std::lock_guard hold(hooks_mutex_);
    if (!session_cell_) session_cell_ = std::move(cell);
}

void AuthState::install_last_account_digest(std::optional<std::string> digest) {
    std::lock_guard hold(hooks_mutex_);
    if (!last_account_digest_) last_account_digest_ = std::move(digest);
}

void AuthState::install_observer(std::function<void(const std::optional<std::string>&)> observer) {
    std::lock_guard hold(hooks_mutex_);
    if (!observer_) observer_ = std::move(observer);
}

void AuthState::install_on_session_changed(std::function<void()> callback) {
    std::lock_guard hold(hooks_mutex_);
    if (!on_session_changed_) on_session_changed_ = std::move(callback);
}

void AuthState::on_deletion_confirmed(std::function<void()> callback) {
    std::lock_guard hold(hooks_mutex_);
    if (!deletion_confirmed_) deletion_confirmed_ = std::move(callback);
}

void AuthState::call_observer(const std::optional<std::string>& user) {
    std::function<void(const std::optional<std::string>&)> observer;
    {
        std::lock_guard hold(hooks_mutex_);
        observer = observer_;
    }
    if (observer) observer(user);
}

void AuthState::set_cell(const std::optional<StoredSession>& session) {
    std::shared_ptr<sync::SessionCell> cell;
    {
        std::lock_guard hold(hooks_mutex_);
        cell = session_cell_;
    }
    if (cell) cell->set(session_named(session));
}

void AuthState::session_changed() {
    std::function<void()> callback;
    {
        std::lock_guard hold(hooks_mutex_);
        callback = on_session_changed_;
    }
    if (callback) callback();
}

// --- clocks

std::int64_t AuthState::now_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(api_.clock().wall().time_since_epoch()).count();
}

std::int64_t AuthState::now_or_zero_ms() const { return std::max<std::int64_t>(now_ms(), 0); }

Live AuthState::live_of(const TokenPair& pair) const {
    // Treated as expiring a minute before the lifetime the service gave; a
    // token without one as already expiring.
    constexpr std::uint64_t kMost = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1000);
    const std::int64_t life_ms = static_cast<std::int64_t>(std::min(pair.expires_in.value_or(0), kMost)) * 1000;
    return {pair.access_token, saturating_add(now_ms(), std::max<std::int64_t>(life_ms - 60'000, 0))};
}

// --- restore

bool AuthState::refusal_remembered() {
    std::lock_guard hold(refusal_mutex_);
    return read_refusal_.has_value();
}

void AuthState::ensure_restored() {
    if (read_.load()) return;
    if (refusal_remembered()) return;
    std::lock_guard restoring(restoring_);
    if (!read_.load() && !refusal_remembered()) read_keychain();
}

void AuthState::read_keychain() {
    std::uint64_t epoch = 0;
    {
        std::lock_guard hold(session_mutex_);
        if (read_.load()) return;
        epoch = epoch_.load();
    }
    auto loaded = store::load(secrets_);
    if (loaded && loaded->has_value()) {
        // A sign-out that a stopped process left half done is finished now.
        const StoredSession& s = **loaded;
        const auto leaving = owed_->read().leaving_session;
        if (leaving && *leaving == s.session_id) {
            (void)api_.revoke_refresh(s.refresh_token);
            std::lock_guard hold(session_mutex_);
            if (epoch_.load() == epoch && !secrets_.remove(kSessionItem))
                (void)owed_->update([](OwedParts& p) { p.session = true; });
            (void)owed_->update([](OwedParts& p) { p.leaving_session.reset(); });
            loaded->reset();
        } else {
            (void)owed_->update([](OwedParts& p) { p.leaving_session.reset(); });
        }
    } else if (loaded) {
        (void)owed_->update([](OwedParts& p) { p.leaving_session.reset(); });
    }

    std::lock_guard hold(session_mutex_);
    if (epoch_.load() != epoch) return;  // a sign-in or sign-out won the race
    if (!loaded) {
        std::lock_guard refusal(refusal_mutex_);
        read_refusal_ = next_refusal(read_refusal_, now_or_zero_ms());
        return;
    }
    bool was_refused = false;
    {
        std::lock_guard refusal(refusal_mutex_);
        was_refused = read_refusal_.has_value();
        read_refusal_.reset();
    }
    if (was_refused && loaded->has_value()) session_changed();
    if (!session_) {
        const std::optional<StoredSession>& read = *loaded;
        call_observer(read ? std::optional(read->user_id) : std::nullopt);
        set_cell(read);
        session_ = read;
    }
    read_.store(true);
}

void AuthState::reread_when(bool force) {
    std::optional<ReadRefusal> refusal;
    {
        std::lock_guard hold(refusal_mutex_);
        refusal = read_refusal_;
    }
    if (!refusal || (!force && now_or_zero_ms() < refusal->retry_at_ms)) return;
    std::lock_guard restoring(restoring_);
    {
        std::lock_guard hold(refusal_mutex_);
        if (!read_refusal_ || (!force && now_or_zero_ms() < read_refusal_->retry_at_ms)) return;
    }
    read_keychain();
}

// --- reads

std::optional<StoredSession> AuthState::stored() {
    ensure_restored();
    std::lock_guard hold(session_mutex_);
    return session_;
}

std::optional<std::string> AuthState::user_id() {
    auto s = stored();
    if (!s || s->user_id.empty()) return std::nullopt;
    return s->user_id;
}

std::optional<std::string> AuthState::session_id() {
    auto s = stored();
    if (!s) return std::nullopt;
    return s->session_id;
}

std::optional<std::string> AuthState::session_id_if_read() {
    std::lock_guard hold(session_mutex_);
    if (!session_) return std::nullopt;
    return session_->session_id;
}

std::uint64_t AuthState::session_epoch() {
    ensure_restored();
    std::lock_guard hold(session_mutex_);
    return epoch_.load();
}

SessionRead AuthState::session_read() {
    ensure_restored();
    {
        std::lock_guard hold(session_mutex_);
        if (session_) return SessionRead::Present;
    }
    return refusal_remembered() ? SessionRead::Unreadable : SessionRead::Absent;
}

std::shared_ptr<sync::SessionCell> AuthState::session_now() {
    auto cell = std::make_shared<sync::SessionCell>();
    std::lock_guard hold(session_mutex_);
    cell->session = session_named(session_);
    return cell;
}

std::optional<DeviceBinding> AuthState::binding() {
    std::lock_guard hold(binding_mutex_);
    auto [mutex, record] = item(ItemSlot::Binding);
    std::lock_guard refusal(mutex);
    if (!binding_ && !refusal_remembered() && (!record.refusal || record.ask_again)) {
        auto loaded = DeviceBinding::load(secrets_, binding_sources_);
        if (!loaded) {
            record.refusal = next_refusal(record.refusal, now_or_zero_ms());
            record.ask_again = false;
        } else {
            binding_ = std::move(*loaded);
            record.refusal.reset();
        }
    }
    return binding_;
}

std::optional<std::pair<std::string, bool>> AuthState::binding_facts() {
    auto b = binding();
    if (!b) return std::nullopt;
    // No binding this program loads or creates carries the flag.
    return std::pair(proof_jti(b->public_key()), false);
}

bool AuthState::consent_belongs(const std::optional<std::string>& digest) {
    ensure_restored();
    std::lock_guard hold(session_mutex_);
    if (!session_) return true;
    return digest && *digest == settings_sync::store::account_digest(session_->user_id);
}

bool AuthState::consent_belongs_at(std::uint64_t epoch, const std::optional<std::string>& digest) {
    std::lock_guard hold(session_mutex_);
    if (epoch_.load() != epoch) return false;
    if (!session_) return true;
    return digest && *digest == settings_sync::store::account_digest(session_->user_id);
}

// --- item refusals

std::pair<std::mutex&, ItemRefusal&> AuthState::item(ItemSlot slot) {
    const auto i = static_cast<std::size_t>(slot);
    return {item_mutexes_[i], item_refusals_[i]};
}

void AuthState::ask_for_keys_again(bool force) {
    const std::int64_t now = now_or_zero_ms();
    for (std::size_t i = 0; i < item_refusals_.size(); ++i) {
        std::lock_guard hold(item_mutexes_[i]);
        auto& r = item_refusals_[i];
        if (r.refusal && (force || now >= r.refusal->retry_at_ms)) r.ask_again = true;
    }
}

void AuthState::item_refusals_end() {
    for (std::size_t i = 0; i < item_refusals_.size(); ++i) {
        std::lock_guard hold(item_mutexes_[i]);
        item_refusals_[i] = {};
    }
}

std::optional<ReadRefusal> AuthState::item_refusal(ItemSlot slot) {
    auto [mutex, record] = item(slot);
    std::lock_guard hold(mutex);
    return record.refusal;
}

}  // namespace quorvane::auth
