/*
 * Posts alerts to the desktop's notification server and leads clicks back to their entries. A
 * successful post stores the server's id with an identifier in recent_, and the click callback
 * looks the id up there. A failed full post sets the shared unusable_ flag, which closes the full
 * path until the service reports a new owner. The callbacks hold shares of this state instead of a
 * pointer to the center.
 */
#include "notifications/alert_center/alert_center.hpp"

#include <algorithm>

#include "diag/log.hpp"
#include "notifications/alert_open.hpp"

namespace quorvane::notifications::alert_center {

// The time comes last and holds no dot, so entry_id_in_identifier can split at the last dot.
std::string identifier(std::string_view entry_id, std::int64_t fire_ms) {
    return std::string(kIdentifierPrefix) + std::string(entry_id) + "." + std::to_string(fire_ms);
}

// Works in one pass over the input, so the ampersand that a replacement brings in is not escaped
// again.
std::string escape_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string_view permission_word(AlertPermission permission) {
    switch (permission) {
        case AlertPermission::Granted:
            return "granted";
        case AlertPermission::Denied:
            return "denied";
        case AlertPermission::NotDetermined:
            return "prompt";
        case AlertPermission::Unknown:
            return "unknown";
    }
    // Reached only by a value outside the enumerators.
    return "unknown";
}

void RecentPosts::remember(std::uint32_t server_id, std::string identifier) {
    std::lock_guard lock(mutex_);
    // A server may hand an id out again (after a restart): the newer post wins.
    std::erase_if(posts_, [&](const auto& post) { return post.first == server_id; });
    // Appending after the erase keeps the queue in order of age, even for a reused id. With 256
    // posts held, a new id pushes out the oldest.
    posts_.emplace_back(server_id, std::move(identifier));
    while (posts_.size() > kRecentPosts) posts_.pop_front();
}

std::optional<std::string> RecentPosts::identifier_of(std::uint32_t server_id) const {
    std::lock_guard lock(mutex_);
    // An empty identifier marks a fallback post and is answered like an unknown id.
    for (const auto& [id, identifier] : posts_)
        if (id == server_id && !identifier.empty()) return identifier;
    return std::nullopt;
}

std::vector<std::uint32_t> RecentPosts::take_all() {
    // Copying and clearing under one lock means a post remembered at the same moment is either
    // returned here or kept for the next call.
    std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> ids;
    ids.reserve(posts_.size());
    for (const auto& post : posts_) ids.push_back(post.first);
    posts_.clear();
    return ids;
}

AlertCenter::AlertCenter(shell::Notifications& service) : service_(service) {
    // Captures the flag's shared pointer and not this, so a callback still running while the
    // center is destroyed writes to live memory.
    service_.on_owner_change([unusable = unusable_] { unusable->store(false); });
}

AlertCenter::~AlertCenter() {
    service_.on_owner_change(nullptr);
}

bool AlertCenter::unusable() const {
    return unusable_->load();
}

std::string AlertCenter::body_for_server(std::string_view body) {
    const auto caps = service_.capabilities();
    // Only a server that announces "body-markup" gets escaped text; another would show the
    // entities as they are. No answer about capabilities counts as no markup.
    const bool markup = caps && std::find(caps->begin(), caps->end(), "body-markup") != caps->end();
    return markup ? escape_markup(body) : std::string(body);
}

PostOutcome AlertCenter::post(std::string_view entry_id, std::int64_t fire_ms,
                              const std::string& title, std::string_view body) {
    if (unusable()) return PostOutcome::Unavailable;
    const auto answer = service_.notify({title, body_for_server(body), true});
    switch (answer.kind) {
        case shell::NoticeAnswer::Kind::Posted:
            // The id exists only once the server has answered, so the post cannot be remembered
            // earlier.
            recent_->remember(answer.id, identifier(entry_id, fire_ms));
            return PostOutcome::Delivered;
        case shell::NoticeAnswer::Kind::TimedOut:
            // Taken as accepted, so it never rings twice; its id is unknown,
            // so a click on it cannot be matched.
            diag::warn("reminders", "notification_post_timed_out");
            return PostOutcome::Delivered;
        case shell::NoticeAnswer::Kind::Failed:
            break;
    }
    if (permission() == AlertPermission::Denied) return PostOutcome::Refused;
    // From now on post returns at its first check, without waiting for the server, until the owner
    // callback clears the flag.
    unusable_->store(true);
    return PostOutcome::Unavailable;
}

// Does not look at unusable(), since this is the route taken while the flag is set. A timeout
// counts as taken, but gives no id to remember.
bool AlertCenter::post_fallback(const std::string& title, std::string_view body) {
    const auto answer = service_.notify({title, body_for_server(body), false});
    if (answer.kind == shell::NoticeAnswer::Kind::Posted) recent_->remember(answer.id, {});
    return answer.kind != shell::NoticeAnswer::Kind::Failed;
}

void AlertCenter::remove_delivered() {
    // Returns before take_all, so the ids stay remembered for a call made once the service is
    // usable.
    if (unusable()) return;
    const auto ids = recent_->take_all();
    if (!ids.empty()) service_.close(ids);
}

AlertPermission AlertCenter::permission() {
    if (unusable()) return AlertPermission::Unknown;
    return service_.server_answers() ? AlertPermission::Granted : AlertPermission::Unknown;
}

void AlertCenter::install_click_handling(std::function<void(std::string entry_id)> route) {
    service_.on_action(
        [recent = recent_, route = std::move(route)](std::uint32_t id, const std::string& action) {
            // "default" is the action key that desktop notification servers send for a click on
            // the notice itself.
            if (action != "default") return;
            const auto posted = recent->identifier_of(id);
            if (!posted) return;
            if (auto entry = entry_id_in_identifier(*posted)) route(std::move(*entry));
        });
}

}  // namespace quorvane::notifications::alert_center
