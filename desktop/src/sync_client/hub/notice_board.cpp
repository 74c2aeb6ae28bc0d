/*
 * Holds the notice cards of one account at a time and decides when they must be read again. A
 * caller asks `due`, takes a number from `start_read`, and reports back with that number through
 * `landed` or `failed`. The numbers order reads against dismissals and `forget`, so that a slow
 * read can't bring back a card the person dismissed or an account's forgotten cards. One leaf
 * mutex guards all of it.
 */
#include "sync_client/hub/notice_board.hpp"

#include <algorithm>
#include <limits>

#include "sync/lock_rank.hpp"

namespace quorvane::sync_client::notices {

namespace backup = quorvane_sync::backup::notices;
using sync::lock_rank::Held;
using sync::lock_rank::Rank;

namespace {
// The highest value there is, so the `entry.second < read` test in `landed` can't drop the entry:
// the card stays hidden from every read until `dismissed` puts a real number in its place.
constexpr std::uint64_t kHeldByDismissal = std::numeric_limits<std::uint64_t>::max();
}  // namespace

Card card_of(const backup::AccountNotice& notice) {
    return Card{backup::key_hex(notice.key),
                notice.kind == backup::NoticeKind::RecoveryReplaced ? "replaced" : "joined", notice.label,
                notice.at_ms};
}

nlohmann::ordered_json card_json(const Card& card) {
    nlohmann::ordered_json out;
    out["key"] = card.key;
    out["kind"] = card.kind;
    out["label"] = card.label ? nlohmann::ordered_json(*card.label) : nlohmann::ordered_json(nullptr);
    out["atMs"] = card.at_ms ? nlohmann::ordered_json(*card.at_ms) : nlohmann::ordered_json(nullptr);
    return out;
}

bool is_notice_key(const std::string& text) { return backup::key_from_hex(text).has_value(); }

bool Board::due(const std::string& account, std::int64_t now_ms) {
    Held leaf(Rank::Leaf);
    std::lock_guard lock(mutex_);
    // Cards of another account make a read due at once and drop that account's recheck time, which
    // says nothing about this one.
    if (shown_ && shown_->first != account) {
        due_ = true;
        shown_.reset();
        next_check_ms_.reset();
    }
    return due_ || (next_check_ms_ && now_ms >= *next_check_ms_);
}

void Board::arm() {
    Held leaf(Rank::Leaf);
    std::lock_guard lock(mutex_);
    due_ = true;
}

bool Board::armed() const {
    Held leaf(Rank::Leaf);
    std::lock_guard lock(mutex_);
    return due_;
}

void Board::forget() {
    Held leaf(Rank::Leaf);
    std::lock_guard lock(mutex_);
    due_ = true;
    next_check_ms_.reset();
    shown_.reset();
    pending_.clear();
    // Reads numbered up to here were under way or done when the board was emptied; `landed` and
    // `failed` ignore them.
    forgotten_at_ = started_;
}

std::uint64_t Board::start_read() {
    Held leaf(Rank::Leaf);
    std::lock_guard lock(mutex_);
    return ++started_;
}

bool Board::landed(const std::string& account, std::uint64_t read, const backup::AccountNotices& notices,
                   bool& changed) {
    Held leaf(Rank::Leaf);
    std::lock_guard lock(mutex_);
    changed = false;
    if (read <= forgotten_at_) return false;
    due_ = false;
    next_check_ms_ = notices.recheck_at_ms;

    std::map<std::string, std::uint64_t> hidden;
    if (auto found = pending_.find(account); found != pending_.end()) {
        hidden = std::move(found->second);
        pending_.erase(found);
    }
    // A dismissal made before this read started is in the read already.
    std::erase_if(hidden, [&](const auto& entry) { return entry.second < read; });
    std::vector<Card> cards;
    for (const auto& notice : notices.notices) {
        Card card = card_of(notice);
        if (!hidden.count(card.key)) cards.push_back(std::move(card));
    }
    // Entries that survived the filter are put back, since a later read may still carry their
    // cards.
    if (!hidden.empty()) pending_[account] = std::move(hidden);

    static const std::vector<Card> none;
    // Refers into `shown_`, so the comparison must come before `shown_` is replaced. `dismissing`
    // has already taken its card out, so a read that merely confirms a dismissal reports no
    // change.
    const std::vector<Card>& before = shown_ && shown_->first == account ? shown_->second : none;
    changed = before != cards;
    shown_ = std::make_pair(account, std::move(cards));
    return true;
}

void Board::failed(std::uint64_t read) {
    Held leaf(Rank::Leaf);
    std::lock_guard lock(mutex_);
    if (read > forgotten_at_) due_ = false;
}

void Board::dismissing(const std::string& account, const std::string& key) {
    Held leaf(Rank::Leaf);
    std::lock_guard lock(mutex_);
    pending_[account][key] = kHeldByDismissal;
    if (shown_ && shown_->first == account)
        std::erase_if(shown_->second, [&](const Card& card) { return card.key == key; });
}

void Board::dismissed(const std::string& account, const std::string& key) {
    Held leaf(Rank::Leaf);
    std::lock_guard lock(mutex_);
    auto found = pending_.find(account);
    if (found == pending_.end()) return;
    // With 5 reads started, the entry becomes 5: read 5 may have been answered before the
    // dismissal, so it still hides the card (5 < 5 is false), while read 6 drops the entry and is
    // believed.
    if (auto entry = found->second.find(key); entry != found->second.end()) entry->second = started_;
}

std::vector<Card> Board::shown(const std::string& account) const {
    Held leaf(Rank::Leaf);
    std::lock_guard lock(mutex_);
    if (!shown_ || shown_->first != account) return {};
    return shown_->second;
}

}  // namespace quorvane::sync_client::notices
