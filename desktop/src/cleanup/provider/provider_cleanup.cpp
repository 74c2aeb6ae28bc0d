/*
 * Keeps the setup file, the keychain item and the owed-removal marker in step. Public operations
 * that change them take the save lock, settle an owed key removal where one is due, and update the
 * key cache after every keychain change. A stored key carries the origin it was entered for, and
 * both saving and status compare that origin before treating the key as belonging to a setup.
 * Refusals the user can correct come back as a ProviderAnswer, while file failures become a
 * BridgeError.
 */
#include "cleanup/provider/provider_cleanup.hpp"

#include <algorithm>
#include <exception>
#include <span>
#include <system_error>

#include "cleanup/provider/text.hpp"
#include "diag/log.hpp"
#include "durable/durable.hpp"
#include "offload/runtime.hpp"

namespace quorvane::cleanup::provider {

namespace fs = std::filesystem;
using error::BridgeError;
using quorvane_support::fail;

// The save lock. A holder that leaves by an exception marks it, and the
// status's repair stays off from then on; saves, removals and wipes still
// take it.
class ProviderCleanup::SaveLock {
public:
    explicit SaveLock(ProviderCleanup& state) : state_(state), lock_(state.save_mutex_) {}
    SaveLock(ProviderCleanup& state, std::try_to_lock_t)
        : state_(state), lock_(state.save_mutex_, std::try_to_lock) {}
    // The body runs before lock_ is destroyed, so the flag is written with the mutex still held.
    // Comparing with the count taken at construction detects only an exception that began during
    // this hold, not one already unwinding around it.
    ~SaveLock() {
        if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_)
            state_.save_poisoned_ = true;
    }
    // Ownership is tested first because the flag may be read only under the mutex.
    bool held_clean() const noexcept { return lock_.owns_lock() && !state_.save_poisoned_; }

private:
    ProviderCleanup& state_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_ = std::uncaught_exceptions();
};

namespace {

// The span only borrows the text, which must outlive its use.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A key is printable ASCII without space: anything else is a paste gone
// wrong, and would not survive an HTTP header either.
bool key_is_valid(std::string_view key) {
    // An empty key would pass, so the caller rules that out first.
    return std::all_of(key.begin(), key.end(), [](char c) { return c >= '!' && c <= '~'; });
}

std::string non_blank(const std::optional<std::string>& text) {
    return text ? std::string(trim_white(*text)) : std::string();
}

}  // namespace

// An editable preset uses the URL from the file even if it has a default, since save() has already
// written the chosen base there.
std::string effective_base(const Preset& preset, const Setup& setup) {
    if (preset.default_base && !preset.url_editable) return std::string(*preset.default_base);
    return setup.url;
}

ProviderCleanup::ProviderCleanup(fs::path setup_path, fs::path owed_path,
                                 std::chrono::milliseconds timeout,
                                 std::unique_ptr<auth::SecretStore> secrets,
                                 const PresetTable& table)
    : setup_path_(std::move(setup_path)),
      owed_path_(std::move(owed_path)),
      timeout_(timeout),
      secrets_(std::move(secrets)),
      table_(table) {}

std::optional<Setup> ProviderCleanup::setup() const {
    return read_setup(setup_path_);
}

// An error while looking counts as no marker.
bool ProviderCleanup::owed() const {
    std::error_code ec;
    return fs::exists(owed_path_, ec);
}

KeyLookup ProviderCleanup::stored_key() {
    std::lock_guard lock(key_mutex_);
    if (cache_ == Cache::Absent) return {};
    if (cache_ == Cache::Known) return {cached_, false};
    auto read = secrets_->get(kKeyItem);
    // The cache stays at NotRead, so the next call asks the keychain again.
    if (!read) return {std::nullopt, true};
    std::optional<StoredKey> key;
    if (const auto& bytes = *read)
        key = read_stored_key(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    // An item that does not parse is treated like a missing one, and that result is cached.
    if (!key) {
        cache_ = Cache::Absent;
        return {};
    }
    cache_ = Cache::Known;
    cached_ = *key;
    return {std::move(key), false};
}

void ProviderCleanup::remember_key(std::optional<StoredKey> key) {
    std::lock_guard lock(key_mutex_);
    cache_ = key ? Cache::Known : Cache::Absent;
    cached_ = key ? std::move(*key) : StoredKey{};
}

// Used when the keychain's content is uncertain, for instance after a failed write; the next
// lookup reads it afresh.
void ProviderCleanup::forget_key() {
    std::lock_guard lock(key_mutex_);
    cache_ = Cache::NotRead;
    cached_ = StoredKey{};
}

// Callers here hold the save lock. On failure the marker stays in place, so a later operation
// tries again.
ProviderCleanup::Bridged<void> ProviderCleanup::clear_key() {
    if (auto removed = secrets_->remove(kKeyItem); !removed) {
        forget_key();
        return fail(std::move(removed).error());
    }
    remember_key(std::nullopt);
    std::error_code ec;
    fs::remove(owed_path_, ec);
    return {};
}

ProviderCleanup::Bridged<ProviderAnswer> ProviderCleanup::save(
    const Form& form, const std::optional<std::string>& notice_accepted) {
    // The form is checked before the lock is taken, so a bad form neither waits for another
    // operation nor touches the keychain. The URL is judged first, then the model, then the key,
    // and the first problem is the answer.
    const Preset& preset = preset_of(table_, form.provider);
    std::string base;
    if (preset.default_base && !preset.url_editable) {
        base = *preset.default_base;
    } else if (auto typed = non_blank(form.url); !typed.empty()) {
        // A typed URL beats an editable default. With neither, the base stays empty and endpoint()
        // answers Missing.
        base = std::move(typed);
    } else if (preset.default_base) {
        base = *preset.default_base;
    }
    auto checked = endpoint(base);
    if (const auto* problem = std::get_if<EndpointProblem>(&checked))
        return ProviderAnswer::problem(Field::Url, problem_word(*problem));
    if (trim_white(form.model).empty()) return ProviderAnswer::problem(Field::Model, "missing");
    std::optional<std::string> new_key;
    if (auto typed = non_blank(form.key); !typed.empty()) {
        if (!key_is_valid(typed)) return ProviderAnswer::problem(Field::Key, "invalid");
        new_key = std::move(typed);
    }
    SaveLock lock(*this);
    return save_locked(form, notice_accepted, std::get<Endpoint>(checked), new_key);
}

ProviderCleanup::Bridged<ProviderAnswer> ProviderCleanup::save_locked(
    const Form& form, const std::optional<std::string>& notice_accepted, const Endpoint& at,
    const std::optional<std::string>& new_key) {
    const Preset& preset = preset_of(table_, form.provider);
    const auto keychain = [] { return ProviderAnswer::problem(Field::Key, "keychain"); };
    // Must come before a new key is stored: with the marker still present, the next status would
    // delete the key just saved.
    if (owed() && !clear_key()) return keychain();
    const KeyLookup found = stored_key();
    // Without a readable item there is no telling which origin the old key belongs to, so nothing
    // is changed.
    if (found.unreadable) return keychain();
    const auto current = setup();
    // The same host on another port is another origin, so its key is not carried over. A key
    // without a setup file is not reused either.
    const bool reusable = current && found.key && found.key->origin == at.origin;
    if (!new_key && !reusable && preset.key_needed)
        return ProviderAnswer::problem(Field::Key, "missing");

    std::vector<std::string> noticed = current ? current->noticed : std::vector<std::string>{};
    // Loopback needs no notice. Otherwise the acceptance must name this exact origin, so agreeing
    // to one host and then editing the URL asks again. The question is returned before the new key
    // or setup is written.
    if (!at.loopback && std::find(noticed.begin(), noticed.end(), at.origin) == noticed.end()) {
        if (!notice_accepted || *notice_accepted != at.origin)
            return ProviderAnswer::notice_needed(notice_name(preset, at), at.origin);
        noticed.push_back(at.origin);
    }

    if (new_key) {
        StoredKey key{at.origin, *new_key};
        if (!secrets_->set(kKeyItem, bytes_of(stored_key_text(key)))) {
            forget_key();
            return keychain();
        }
        // Reached only by providers that can do without a key, as the others were answered
        // "missing" above. The old key belongs to another origin or to no setup, so it is deleted.
        remember_key(std::move(key));
    } else if (found.key && !reusable) {
        if (!secrets_->remove(kKeyItem)) {
            forget_key();
            return keychain();
        }
        remember_key(std::nullopt);
    }

    const Setup next{form.provider, at.base, std::string(trim_white(form.model)),
                     std::move(noticed)};
    // On failure the key change above stands. The previous setup file then shows a key only if its
    // origin matches the one now stored.
    if (auto written = durable::replace_whole(setup_path_, setup_text(next)); !written)
        return fail(BridgeError::storage("the AI provider setup wasn't saved: " +
                                         written.error().message()));
    return ProviderAnswer::done(status_now());
}

ProviderCleanup::Bridged<ProviderAnswer> ProviderCleanup::remove() {
    SaveLock lock(*this);
    const auto keychain = [] { return ProviderAnswer::problem(Field::Key, "keychain"); };
    if (owed() && !clear_key()) return keychain();
    if (!secrets_->remove(kKeyItem)) {
        forget_key();
        return keychain();
    }
    remember_key(std::nullopt);
    // A setup file that is already gone sets no error, so it does not make the removal fail.
    std::error_code ec;
    fs::remove(setup_path_, ec);
    if (ec)
        return fail(BridgeError::storage("the AI provider setup wasn't removed: " + ec.message()));
    return ProviderAnswer::done(status_now());
}

Status ProviderCleanup::status() {
    {
        // A save, removal or wipe under way (the one asking included) does
        // its own repair; the status never waits for it.
        SaveLock lock(*this, std::try_to_lock);
        // The result is dropped on purpose: after a failure the marker remains and the status is
        // still answered.
        if (lock.held_clean() && owed()) (void)clear_key();
    }
    return status_now();
}

// Takes no save lock, which lets save and remove call it while holding that non-recursive mutex.
// Without a setup, or with a base that endpoint() refuses, only the preset table is returned.
Status ProviderCleanup::status_now() {
    Status status{table_, std::nullopt};
    const auto current = setup();
    if (!current) return status;
    const Preset& preset = preset_of(table_, current->provider);
    auto checked = endpoint(effective_base(preset, *current));
    const auto* at = std::get_if<Endpoint>(&checked);
    if (!at) return status;
    const KeyLookup found = stored_key();
    status.saved = SavedView{current->provider,
                             notice_name(preset, *at),
                             at->base,
                             current->model,
                             found.key && found.key->origin == at->origin,
                             found.unreadable,
                             at->loopback,
                             preset.key_needed};
    return status;
}

ProviderCleanup::Bridged<void> ProviderCleanup::wipe(bool clear_key_now) {
    SaveLock lock(*this);
    // Later steps run even after a failure. If both the marker and the setup removal fail, the
    // marker's error is the one returned.
    std::optional<BridgeError> first;
    if (auto marked = durable::replace_whole(owed_path_, ""); !marked)
        first = BridgeError::storage("the AI provider key wasn't marked for removal: " +
                                     marked.error().message());
    std::error_code ec;
    fs::remove(setup_path_, ec);
    if (ec && !first)
        first = BridgeError::storage("the AI provider setup wasn't removed: " + ec.message());
    // Drops the key from memory in either case. Without clear_key_now the keychain item stays, and
    // the marker makes a later operation delete it.
    forget_key();
    if (clear_key_now) {
        if (auto cleared = clear_key(); !cleared && !first) first = std::move(cleared).error();
    }
    if (first) return fail(std::move(*first));
    return {};
}

void ProviderCleanup::finish_owed_removal() {
    SaveLock lock(*this);
    // Checked again under the lock, since a save or status may have finished the removal while
    // this job was queued.
    if (!owed()) return;
    if (auto cleared = clear_key(); !cleared)
        diag::warn("cleanup", "owed_key_removal_failed",
                   {{"kind", diag::Value::word(diag::Word::trusted(cleared.error().kind()))}});
}

void finish_owed_removal_soon(std::shared_ptr<ProviderCleanup> state) {
    if (!state || !state->owed()) return;
    // The job owns a reference to the state. When called with run false it does nothing, and the
    // marker stays for a later attempt.
    offload::runtime().blocking_pool().submit([state = std::move(state)](bool run) {
        if (run) state->finish_owed_removal();
    });
}

}  // namespace quorvane::cleanup::provider
