// The account state: the one place that knows who is signed in. It holds the
// session restored from the keychain item "auth-session", the access token
// (memory only), the session epoch, the remembered keychain refusals, the
// device binding, the pending link offer and the leaving slot, and the hooks
// through which the settings and sync layers follow the session.
//
// Every operation blocks; none is called on the user-interface thread.
//
// The epoch starts at 0, is never stored, and moves by one whenever a
// sign-in is adopted or a session ends (never on renewal). It changes only
// with the session lock held, and decisions on it are made under that lock.
//
// Lock order, outermost first: `rotating`, then `restoring`, then the session
// lock, then the journal's lock, the token lock, the refusal lock or the
// `not_attached` lock; the binding lock, then `binding_refusal`, then the
// refusal lock; `item_reads`, then an item refusal. The offer lock is never
// held together with the session lock. The callbacks the settings layer
// installs run under the session lock and must not call back in.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/account_lists.hpp"
#include "auth/api_types.hpp"
#include "auth/apple_client.hpp"
#include "auth/auth_api.hpp"
#include "auth/build_values.hpp"
#include "auth/device_binding.hpp"
#include "auth/guarded_secrets.hpp"
#include "auth/loopback.hpp"
#include "auth/owed.hpp"
#include "auth/provider_links.hpp"
#include "auth/refusals.hpp"
#include "auth/stored_session.hpp"
#include "sync/notebook_engine.hpp"

namespace quorvane::shell {
class Platform;
}

namespace quorvane::auth {

// What a provider flow hands to the service.
struct Proof {
    struct Identity {
        std::string provider;
        std::string identity_token;
        std::optional<std::string> authorization_code;
    };
    struct Handoff {
        std::string provider;
        std::string code;
    };
    std::variant<Identity, Handoff> value;
    const std::string& provider() const;
};

struct Offer {
    std::string masked_email;
    std::string provider;
    Proof proof;
    bool armed = false;
};

// The access token in memory.
struct Live {
    std::string token;
    std::int64_t expires_at_ms = 0;
};

// Who a sync-layer session value names; `std::nullopt` means no session.
sync::Session session_named(const std::optional<StoredSession>& session);

// The sync layer's account-key cache, emptied whenever a session ends. The
// key wipes its bytes when it is dropped or replaced.
struct KeyCache {
    std::mutex lock;
    std::optional<AccountId> account;
    std::optional<AccountKey> key;
};

enum class SessionRead { Present, Absent, Unreadable };
enum class ItemSlot { AccountKey, Binding, OldKeys, DeviceKey };
enum class LeavingKind { SigningOut, Deleting };
std::string_view debug_text(LeavingKind kind);

// A renewal result: a bearer token, signed out, or not renewed.
struct SignedOut {};
using Renewal = std::variant<std::string, SignedOut, NotRenewed>;

// The reply of a confirmation: the signed-in account proved itself, or
// another identity did.
enum class Confirmation { Confirmed, DifferentAccount };
// "confirmed", "differentAccount".
std::string_view wire_word(Confirmation c);

// This device as every sign-in describes it: `label` is the environment's
// QUORVANE_DEVICE_LABEL when it holds a non-white-space character.
DeviceBlock device_block(const std::optional<std::string>& label,
                         const std::optional<std::array<std::uint8_t, 32>>& key);

struct AuthSources {
    AuthApi api;
    std::unique_ptr<SecretStore> keychain;  // the platform keychain for the base address
    std::shared_ptr<Owed> owed;
    BindingSources binding = {};
    std::function<ProviderIds()> provider_ids = built_provider_ids;
    // The browser sign-ins: where they go, what opens the browser (none:
    // nothing can be opened) and the loopback listener's times.
    ProviderEndpoints endpoints = {};
    shell::Platform* browser = nullptr;
    LoopbackTiming loopback = {};
};

class AuthState {
public:
    explicit AuthState(AuthSources sources);
    // The set-up's form: the client for `base` (no service when empty) and
    // the keychain service of that base address; `test_providers` signs in
    // through the test providers on that base (test_providers.hpp).
    static std::shared_ptr<AuthState> with_owed(std::shared_ptr<Owed> owed, shell::Platform& platform,
                                                const std::string& base, std::string platform_word,
                                                bool test_providers = false);

    // Wiring, each installed once; a later value is dropped.
    void adopt_sync_cache(std::shared_ptr<KeyCache> cache);
    void install_session_cell(std::shared_ptr<sync::SessionCell> cell);
    void install_last_account_digest(std::optional<std::string> digest);
    void install_observer(std::function<void(const std::optional<std::string>&)> observer);
    void install_on_session_changed(std::function<void()> callback);
    void on_deletion_confirmed(std::function<void()> callback);

    const AuthApi& api() const noexcept { return api_; }
    Owed& owed() noexcept { return *owed_; }
    // The guarded keychain, for the sync layer's key-slot reads (inside
    // `reading_item`).
    SecretStore& keychain() noexcept { return secrets_; }

    // --- reads (each returns a copy; no lock is held after it returns)
    void ensure_restored();
    std::optional<StoredSession> stored();
    bool is_signed_in() { return stored().has_value(); }
    std::optional<std::string> user_id();
    std::optional<std::string> session_id();
    std::optional<std::string> session_id_if_read();
    std::uint64_t session_epoch();
    SessionRead session_read();
    std::shared_ptr<sync::SessionCell> session_now();
    std::optional<DeviceBinding> binding();
    // The public key in lower-case hex and the binding record's flag.
    std::optional<std::pair<std::string, bool>> binding_facts();
    bool consent_belongs(const std::optional<std::string>& digest);
    bool consent_belongs_at(std::uint64_t epoch, const std::optional<std::string>& digest);
    bool save_owed() const noexcept { return save_owed_.load(); }

    // --- keychain refusals of the sync layer
    // One read for the sync layer; refused at once while a remembered
    // refusal stands and no re-ask was granted.
    template <class T>
    AuthResult<T> reading_item(ItemSlot slot, const std::function<AuthResult<T>()>& read);
    void ask_for_keys_again(bool force);
    void item_refusals_end();
    std::optional<ReadRefusal> item_refusal(ItemSlot slot);

    // --- renewal
    struct Held {
        std::optional<std::string> token;
        std::uint64_t epoch = 0;
        bool session = false;
    };
    Held held(std::int64_t margin_ms);
    std::pair<std::uint64_t, Renewal> current_bearer_with_margin(std::int64_t margin_ms);
    Renewal renewal_after_unauthorized(const std::string& refused, bool only_if_epoch, std::uint64_t epoch);
    // Callers hold `rotating()`.
    Renewal rotate_locked(bool only_if_epoch, std::uint64_t epoch);
    std::mutex& rotating() noexcept { return rotating_; }
    // One pass of the keepalive thread.
    void keepalive_pass();
    std::uint64_t renewals_finished();
    // True for the first caller only: the keepalive starts once.
    bool claim_keepalive() { return !keepalive_started_.exchange(true); }

    // --- ending sessions
    class Leaving {
    public:
        explicit Leaving(AuthState& state) : state_(&state) {}
        Leaving(Leaving&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
        Leaving& operator=(Leaving&&) = delete;
        ~Leaving();

    private:
        AuthState* state_;
    };
    class NamedNobody {
    public:
        explicit NamedNobody(AuthState& state) : state_(&state) {}
        NamedNobody(NamedNobody&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
        NamedNobody& operator=(NamedNobody&&) = delete;
        ~NamedNobody();

    private:
        AuthState* state_;
    };
    AuthResult<Leaving> claim_leaving(LeavingKind kind);
    // The sign-out or deletion under way, if any.
    std::optional<LeavingKind> leaving();
    NamedNobody name_nobody();
    void sign_out_locally();
    bool end_session_of(const std::string& account_id);
    // The relay said this device was cut off from the signed-in account: as
    // when a renewal learns it, the forget is owed, the notice is set and the
    // session ends; only while the session is still the one of `epoch`.
    // Answers whether it ended the session.
    bool cut_off_if(std::uint64_t epoch);
    bool sign_out_if(std::uint64_t epoch);
    void sign_out();
    void after_session_ended();
    void forget_local_secrets();
    AuthResult<void> delete_account_on_server();
    AuthResult<bool> take_cut_off_notice();
    // Runs `work` with the session lock held unless `account_id` is the
    // signed-in user, so that no sign-in is adopted while it runs: its
    // result, or none when that account is signed in. `work` must not call
    // back into this state.
    template <class Work>
    auto unless_signed_in_as(const std::string& account_id, Work&& work)
        -> std::optional<std::invoke_result_t<Work&>>;

    // --- sign-in methods and signed-in devices, each asked of the service
    // with the session's bearer and one renewal after a 401
    AuthResult<std::vector<AuthIdentityDto>> identities();
    AuthResult<std::vector<AuthDeviceDto>> devices();
    // True when the service signed the device out; signing out this very
    // device's session also ends the local session.
    AuthResult<bool> revoke_device(const std::string& id);
    AuthResult<IdentityRemoval> remove_identity(const std::string& id);

    // --- adopting a sign-in and the status
    AuthResult<void> route(const LoginOutcome& outcome, const Proof& proof);
    nlohmann::ordered_json status();
    nlohmann::ordered_json foreground_status();
    nlohmann::ordered_json retry_session_read();
    std::optional<Offer> offer();
    // The link flows replace or clear the pending offer (arming it, or
    // dropping it when the user chose).
    void set_offer(std::optional<Offer> next);
    std::optional<std::string> not_attached();

    // --- interactive sign-in: flows, confirmations and linking
    // Starts a new flow and stops every other: its stop flag and number.
    std::pair<StopFlag, std::uint64_t> begin_flow();
    void auth_cancel_sign_in();
    quorvane_support::Result<LoginOutcome, LoginFailure> replay_as(const Proof& proof, bool force_new_account,
                                                                   bool existing_only);
    AuthResult<Confirmation> confirm_with(const Proof& proof, std::uint64_t epoch);
    AuthResult<void> link_existing();
    AuthResult<void> link_separate();
    void link_cancel();
    AuthResult<void> sign_in_google();
    AuthResult<Confirmation> confirm_google();
    AuthResult<std::string> apple_begin();
    AuthResult<bool> apple_wait();
    AuthResult<void> apple_complete(std::string_view text);
    AuthResult<Confirmation> confirm_apple();
    std::optional<Challenge> challenge();

private:
    using Lock = std::unique_lock<std::mutex>;

    std::int64_t now_ms() const;
    std::int64_t now_or_zero_ms() const;
    void read_keychain();
    bool refusal_remembered();
    void reread_when(bool force);
    // With the session lock held.
    void end_session(bool notify);
    void call_observer(const std::optional<std::string>& user);
    void set_cell(const std::optional<StoredSession>& session);
    void session_changed();
    Live live_of(const TokenPair& pair) const;
    void count_renewal(const Renewal& result);
    std::optional<Renewal> failed_while_waiting(std::uint64_t count_before);
    std::pair<std::mutex&, ItemRefusal&> item(ItemSlot slot);

    AuthApi api_;
    std::function<ProviderIds()> provider_ids_;
    BindingSources binding_sources_;
    std::shared_ptr<Owed> owed_;
    GuardedSecrets secrets_;

    std::mutex session_mutex_;
    std::optional<StoredSession> session_;
    std::atomic<bool> read_{false};
    std::atomic<bool> save_owed_{false};
    std::atomic<std::uint64_t> epoch_{0};
    std::atomic<bool> keepalive_started_{false};

    std::mutex token_mutex_;
    std::optional<Live> live_;

    std::mutex restoring_;
    std::mutex refusal_mutex_;
    std::optional<ReadRefusal> read_refusal_;

    std::mutex item_reads_;
    std::array<std::mutex, 4> item_mutexes_;
    std::array<ItemRefusal, 4> item_refusals_;

    std::mutex binding_mutex_;
    std::optional<DeviceBinding> binding_;

    std::mutex rotating_;
    std::mutex renewals_mutex_;
    std::uint64_t renewal_count_ = 0;
    std::uint8_t renewal_outcome_ = 255;

    std::mutex leaving_mutex_;
    std::optional<LeavingKind> leaving_;

    std::mutex offer_mutex_;
    std::optional<Offer> offer_;
    std::mutex not_attached_mutex_;
    std::optional<std::string> not_attached_;
    // The pending Sign in with Apple challenge of the sign-in flows.
    std::mutex challenge_mutex_;
    std::optional<Challenge> challenge_;

    // The interactive flows: `signing_in_` is only ever try-locked.
    ProviderEndpoints endpoints_;
    shell::Platform* browser_ = nullptr;
    LoopbackTiming loopback_timing_;
    std::mutex signing_in_;
    std::atomic<std::uint64_t> flow_{0};
    std::mutex flow_stop_mutex_;
    StopFlag flow_stop_ = fresh_stop_flag();
    std::mutex apple_stop_mutex_;
    StopFlag apple_stop_ = fresh_stop_flag();
    std::mutex apple_listener_mutex_;
    std::optional<Loopback> apple_listener_;
    // Held while a code is exchanged (before the challenge lock): a wait
    // that finds the challenge taken waits for that exchange to end, so it
    // answers what the exchange led to.
    std::mutex apple_completing_;
    void settle_apple_completion();

    enum class GoogleUse { SignIn, Confirm };
    AuthResult<std::optional<Confirmation>> google_flow(GoogleUse use);
    bool newest(std::uint64_t number) const { return flow_.load() == number; }
    void stop_apple_wait();
    // A pasted code is refused once the challenge expired; the loopback's
    // own callback is bounded by the listener's deadline instead.
    AuthResult<void> complete_apple(std::string_view text, bool pasted);

    std::mutex key_cache_mutex_;
    std::shared_ptr<KeyCache> key_cache_;

    // Set-once cells.
    std::mutex hooks_mutex_;
    std::function<void()> on_session_changed_;
    std::function<void(const std::optional<std::string>&)> observer_;
    std::shared_ptr<sync::SessionCell> session_cell_;
    std::function<void()> deletion_confirmed_;
    std::optional<std::optional<std::string>> last_account_digest_;
};

template <class Work>
auto AuthState::unless_signed_in_as(const std::string& account_id, Work&& work)
    -> std::optional<std::invoke_result_t<Work&>> {
    ensure_restored();
    std::lock_guard hold(session_mutex_);
    if (session_ && session_->user_id == account_id) return std::nullopt;
    return work();
}

template <class T>
AuthResult<T> AuthState::reading_item(ItemSlot slot, const std::function<AuthResult<T>()>& read) {
    std::lock_guard reads(item_reads_);
    auto [mutex, record] = item(slot);
    {
        std::lock_guard hold(mutex);
        if (record.refusal && !record.ask_again)
            return quorvane_support::fail(error::BridgeError::sync("the keychain refused this account's key"));
    }
    const std::uint64_t before = epoch_.load();
    AuthResult<T> result = read();
    if (epoch_.load() == before) {
        std::lock_guard hold(mutex);
        record.refusal = result ? std::nullopt : std::optional(next_refusal(record.refusal, now_or_zero_ms()));
        record.ask_again = false;
    }
    return result;
}

}  // namespace quorvane::auth
